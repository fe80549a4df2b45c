// Choosing the audio backend from its command-line text.
#include <gtest/gtest.h>

#include "audio/audio_backend.h"
#include "audio/file_audio_device.h"
#include "audio/loopback_device.h"
#include "audio/portaudio_device.h"

namespace rqvel {
namespace {

enum class Kind { None, PortAudio, Loopback, File };

// Tells the backend by its dynamic type, since the factory returns only the base class. Null gives
// None, and so does a device of a class not listed here, which makes a row expecting a backend
// fail.
Kind kindOf(const AudioDevice* d) {
  if (!d) return Kind::None;
  if (dynamic_cast<const PortAudioDevice*>(d)) return Kind::PortAudio;
  if (dynamic_cast<const LoopbackDevice*>(d)) return Kind::Loopback;
  if (dynamic_cast<const FileAudioDevice*>(d)) return Kind::File;
  return Kind::None;
}

// In rows with Kind::None the last column is a part the error text must contain; in the other rows
// it is not looked at, and the error must stay empty.
TEST(AudioBackendTest, SpecNamesTheBackendAndItsOptions) {
  struct Case {
    const char* spec;
    Kind kind;
    const char* errorPart;
  } cases[] = {
      {"portaudio", Kind::PortAudio, ""},
      {"loopback", Kind::Loopback, ""},
      {"loopback:fast", Kind::Loopback, ""},
      {"loopback:snr=12,channel=awgn,offset=1.5,clock=20,seed=3", Kind::Loopback, ""},
      {"loopback:snr=loud", Kind::None, "needs a number"},
      {"loopback:volume=3", Kind::None, "unknown loopback option \"volume\""},
      {"loopback:channel=moon", Kind::None, "unknown channel \"moon\""},
      {"file:in=a.wav,out=b.wav,fast", Kind::File, ""},
      {"file:out=b.wav", Kind::File, ""},
      {"file:speed=2", Kind::None, "unknown file option"},
      {"pulse", Kind::None, "unknown audio backend \"pulse\""},
      {"portaudio:x", Kind::None, "portaudio takes in=NAME and out=NAME"},
      {"portaudio:in=USB Audio CODEC", Kind::PortAudio, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    // The error string is new for each row, so a message left by one spec cannot satisfy the check
    // of the next.
    auto device = makeAudioDevice(c.spec, error);
    EXPECT_EQ(kindOf(device.get()), c.kind) << c.spec;
    // Searching for a part leaves the rest of the message free to change.
    if (c.kind == Kind::None) EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.spec << ": " << error;
    else EXPECT_EQ(error, "") << c.spec;
  }
}

}  // namespace
}  // namespace rqvel
