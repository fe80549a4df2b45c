// Sound devices by name through the real PortAudio, on an ALSA configuration that offers one
// named card: what --list-devices prints, and a name that finds nothing refused with the
// devices there are, by rqvel config and by --audio.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/temp_station_dir.h"
#include "support/child_process.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;

// Runs the real rqvel program as a child process and checks its exit status and printed output.
// The constructor writes an ALSA configuration and points ALSA_CONFIG_PATH at it; children inherit
// the variable, so it must be set before the first run.
class SoundDeviceNames : public ::testing::Test {
 protected:
  SoundDeviceNames() {
    // Both named devices lead to the null device, so the test needs no sound hardware.
    dir.writeFile("asound.conf",
                  "pcm.!default { type plug slave.pcm \"null\" }\n"
                  "pcm.radio_codec { type plug slave.pcm \"null\" }\n"
                  "pcm.null { type null }\n");
    ::setenv("ALSA_CONFIG_PATH", (dir.path() / "asound.conf").c_str(), 1);
  }
  ~SoundDeviceNames() override { ::unsetenv("ALSA_CONFIG_PATH"); }

  struct Run {
    int status;
    std::string output;
  };
  // Puts the program path in front as the first argument and collects the output after the child
  // has ended or 20 s have passed.
  Run rqvel(std::vector<std::string> args) {
    args.insert(args.begin(), RQVEL_BIN);
    ChildProcess child(args);
    const int status = child.wait(20s);
    return {status, child.output()};
  }

  TempStationDir dir;
};

TEST_F(SoundDeviceNames, ListedAcceptedByAPartAndRefusedWithTheCandidates) {
  Run run = rqvel({"--list-devices"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Input devices (number: name [sound system]):\n  0: radio_codec [ALSA]\n"),
            std::string::npos) << run.output;
  EXPECT_EQ(rqvel({"--list-audio"}).output, run.output) << "the old name still works";

  // A part of the name is enough and case does not matter: CODEC and radio both find radio_codec.
  run = rqvel({"config", "--station", dir.path().string(), "inputDeviceName=CODEC", "outputDeviceName=radio"});
  EXPECT_EQ(run.status, 0) << run.output;
  run = rqvel({"config", "--station", dir.path().string(), "outputDeviceName=SignaLink"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("sound output \"SignaLink\" matches no device; the devices are \"radio_codec\", \"default\""),
            std::string::npos) << run.output;

  run = rqvel({"--headless", "--station", dir.path().string(), "--audio", "portaudio:in=radio_codec,out=SignaLink"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("rqvel: --audio: sound output \"SignaLink\" matches no device; the devices are"),
            std::string::npos) << run.output;
  // Only the output name is wrong, so the message must not blame the input as well.
  EXPECT_EQ(run.output.find("sound input"), std::string::npos) << "the input was found: " << run.output;
  EXPECT_EQ(run.output.find("FILE NOT FOUND"), std::string::npos) << "refused before the station starts";
}

// PortAudio looks for a JACK server at every start and every --list-devices; where none runs
// (a server by a name nobody uses), JACK's complaints would fill a service's journal.
TEST_F(SoundDeviceNames, NoWordFromJackWhenNoJackServerRuns) {
  ::setenv("JACK_DEFAULT_SERVER", ("rqvel-test-none-" + std::to_string(::getpid())).c_str(), 1);
  const Run list = rqvel({"--list-devices"});
  const Run config = rqvel({"config", "--station", dir.path().string(), "inputDeviceName=radio_codec"});
  ::unsetenv("JACK_DEFAULT_SERVER");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(config.status, 0);
  for (const Run& run : {list, config})
    for (const char* jack : {"jack server", "Cannot connect to server", "JackShm"})
      EXPECT_EQ(run.output.find(jack), std::string::npos) << run.output;
  EXPECT_NE(list.output.find("radio_codec [ALSA]"), std::string::npos) << "the devices are still listed";
}

}  // namespace
}  // namespace rqvel::test
