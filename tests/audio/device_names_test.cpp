// Sound devices chosen by the names operators give them.
#include <gtest/gtest.h>

#include "audio/audio_backend.h"
#include "audio/device_names.h"

namespace rqvel {
namespace {

// The indices have gaps, so a match must return the entry's own index and not its position. Two
// names share "USB Audio" to make that part ambiguous, and the commas inside names are what a spec
// parser could trip over.
const std::vector<DeviceEntry> kDevices = {
    {0, "HDA Intel PCH: ALC257 Analog (hw:0,0)", "ALSA"},
    {3, "USB Audio CODEC: - (hw:1,0)", "ALSA"},
    {4, "USB Audio Device: - (hw:2,0)", "ALSA"},
    {7, "pulse", "ALSA"},
    {8, "default", "ALSA"},
};

// A part of a name is accepted, ignoring case, only if it fits one device. Otherwise the index is
// -1 and the error lists the candidates, or the devices there are, so the operator can pick a
// longer name. The expected text need only occur somewhere in the message.
TEST(DeviceNames, ANameFindsOneDeviceOrSaysWhichThereAre) {
  struct Case {
    const char* name;
    int index;
    const char* says;
  };
  const Case cases[] = {
      {"USB Audio CODEC: - (hw:1,0)", 3, ""},
      {"USB Audio CODEC", 3, ""},
      {"usb audio codec", 3, ""},
      {"pulse", 7, ""},
      {"default", 8, ""},  // exact before contained: "default" is no part of another name here anyway
      {"USB Audio", -1, "matches several devices: \"USB Audio CODEC: - (hw:1,0)\", \"USB Audio Device: - (hw:2,0)\""},
      {"SignaLink", -1, "matches no device; the devices are \"HDA Intel PCH: ALC257 Analog (hw:0,0)\", "
                        "\"USB Audio CODEC: - (hw:1,0)\""},
  };
  for (const Case& c : cases) {
    const DeviceNameMatch match = matchDeviceName(kDevices, c.name, "sound input");
    EXPECT_EQ(match.index, c.index) << c.name;
    EXPECT_NE(match.error.find(c.says), std::string::npos) << c.name << ": " << match.error;
  }
  // "USB" equals the first name and is also part of the second. If exact matches were not tried
  // first, it would be as ambiguous as "USB Audio" above.
  const std::vector<DeviceEntry> exactAndLonger = {{1, "USB"}, {2, "USB Audio"}};
  EXPECT_EQ(matchDeviceName(exactAndLonger, "USB", "sound output").index, 1) << "an exact name wins";
  EXPECT_NE(matchDeviceName({}, "USB", "sound output").error.find("finds no sound output"), std::string::npos);
}

// A comma separates the two names only where "out=" follows it; the one in "(hw:1,0)" stays part
// of the name. When just one side is given, its name serves for both input and output.
TEST(DeviceNames, PortAudioSpecNamesTheDevicesEvenWithCommasInThem) {
  struct Case {
    const char* spec;
    bool named;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"portaudio", false, "", ""},
      {"loopback:snr=10", false, "", ""},
      {"portaudio:in=USB Audio CODEC,out=pulse", true, "USB Audio CODEC", "pulse"},
      {"portaudio:in=USB Audio CODEC: - (hw:1,0),out=HDA Intel PCH: ALC257 Analog (hw:0,0)", true,
       "USB Audio CODEC: - (hw:1,0)", "HDA Intel PCH: ALC257 Analog (hw:0,0)"},
      {"portaudio:in=USB Audio CODEC", true, "USB Audio CODEC", "USB Audio CODEC"},
      {"portaudio:out=pulse", true, "pulse", "pulse"},
  };
  for (const Case& c : cases) {
    std::string error;
    // No value can mean that the spec names no devices, as here, or that it is malformed, as in
    // the loop below, where the error text is checked as well.
    const auto names = portAudioDeviceNames(c.spec, error);
    ASSERT_EQ(names.has_value(), c.named) << c.spec << ": " << error;
    if (!names) continue;
    EXPECT_EQ(names->input, c.input) << c.spec;
    EXPECT_EQ(names->output, c.output) << c.spec;
  }
  for (const char* wrong : {"portaudio:device=pulse", "portaudio:in=", "portaudio:"}) {
    std::string error;
    EXPECT_FALSE(portAudioDeviceNames(wrong, error)) << wrong;
    EXPECT_NE(error.find("in=NAME and out=NAME"), std::string::npos) << wrong << ": " << error;
    // The factory must refuse the same specs instead of opening some other device than the one
    // asked for.
    EXPECT_EQ(makeAudioDevice(wrong, error), nullptr) << wrong;
  }
}

}  // namespace
}  // namespace rqvel
