// Stations that hear each other: several `rqvel --headless` on one ether, each with a scripted
// host on its own pseudo-terminal data port, as a host author tries them before going on the
// air. Host to host both ways, one sender and two listeners, two senders at once, a station
// killed while on the ether.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/station_settings.h"
#include "console/temp_station_dir.h"
#include "hostport/pty_pair.h"
#include "modem/modem_types.h"
#include "support/child_process.h"
#include "support/private_runtime_dir.h"

namespace rqvel::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;

std::string allByteValues() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

// What start/stop data may bring behind the message: its NUL and the end pattern as deframed.
constexpr std::string_view kAsyncTrailer = "\0\x69\x5A\x9B\xD2\xDA\x4B\x13"sv;

// One station on the ether with its host.
class EtherStation {
 public:
  EtherStation(const std::string& audio, int framing, int mode, int berThreshold = 0) {
    dir_.writeFile("PORTS.DAT", "3 " + host_.slavePath() + "\n");
    StationSettings settings{};
    applySettingsDefaults(settings);
    settings.dataPort = 3;
    settings.dataBaud = 115200;
    settings.framingMode = framing;
    settings.dataRateMode = mode;
    if (berThreshold > 0) {
      settings.berAutoReset = 1;
      settings.berThreshold = berThreshold;
    }
    saveSettings(dir_.path(), settings);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{RQVEL_BIN, "--headless", "--station", dir_.path().string(), "--audio", audio});
  }

  // On the ether once the audio is up: STARTUP.DAT runs right after.
  bool started() { return process_->started() && process_->waitForOutput("STARTUP.DAT", 10s); }
  void send(const std::string& bytes) { host_.sendToStation(bytes); }
  // What reaches the host: at least `size` bytes, then until the line has been quiet a while;
  // or whatever came when nothing more does.
  std::string receive(size_t size, std::chrono::seconds patience = 30s) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      pump();
      const std::string more = host_.drain(got.size() < size ? 200 : 1500, 100);
      if (more.empty() && got.size() >= size) break;
      got += more;
    }
    return got;
  }
  // Whatever has arrived by now.
  std::string poll() {
    pump();
    return host_.drain(100, 20);
  }
  // The station's standard output is read as it comes, so the station never waits to write it.
  void pump() { process_->waitForOutput("\x01", 5ms); }
  const std::string& output() const { return process_->output(); }
  ChildProcess& process() { return *process_; }

 private:
  TempStationDir dir_;
  PtyPair host_;
  std::unique_ptr<ChildProcess> process_;
};

// The message arrived whole, followed by no more than the framing's own end.
void expectMessage(const std::string& got, const std::string& message, std::string_view trailer, const std::string& who) {
  ASSERT_GE(got.size(), message.size()) << who;
  EXPECT_EQ(got.substr(0, message.size()), message) << who;
  for (char c : got.substr(message.size()))
    EXPECT_NE(trailer.find(c), std::string_view::npos) << who << ": byte " << int(uint8_t(c)) << " after the message";
}

class EtherStations : public ::testing::Test {
 protected:
  // A name of this test's own: other test runs share the machine.
  std::string ether(const std::string& options) {
    return "ether:t" + std::to_string(getpid()) + (options.empty() ? "" : "," + options);
  }
  // 2400 BPS SHORT unless another mode is given.
  std::unique_ptr<EtherStation> station(const std::string& options, int framing = SYNC_EOM, int mode = 10,
                                        int berThreshold = 0) {
    auto s = std::make_unique<EtherStation>(ether(options), framing, mode, berThreshold);
    EXPECT_TRUE(s->started()) << s->output();
    return s;
  }
  std::filesystem::path etherFile() { return runtime.path() / ("rqvel-ether-t" + std::to_string(getpid())); }

  PrivateRuntimeDir runtime;
};

struct Exchange {
  const char* name;
  int framing;
  std::string aToB, bToA;
  std::string_view trailer;
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

class EtherHostToHost : public EtherStations, public ::testing::WithParamInterface<Exchange> {};

TEST_P(EtherHostToHost, MessagesArriveByteExactBothWaysAndNobodyHearsItself) {
  const Exchange& e = GetParam();
  auto a = station("fast,channel=good,snr=30,seed=5", e.framing);
  auto b = station("fast,channel=moderate,snr=30,seed=6", e.framing);
  a->send(e.aToB);
  expectMessage(b->receive(e.aToB.size()), e.aToB, e.trailer, "A to B");
  b->send(e.bToA);
  const std::string atA = a->receive(e.bToA.size());
  expectMessage(atA, e.bToA, e.trailer, "B to A");
  EXPECT_EQ(atA.find(e.aToB.substr(0, 40)), std::string::npos) << "A heard its own message";
}

INSTANTIATE_TEST_SUITE_P(
    Framings, EtherHostToHost,
    ::testing::Values(Exchange{"SyncEomAllByteValues", SYNC_EOM, allByteValues(),
                               std::string(allByteValues().rbegin(), allByteValues().rend()), ""sv},
                      Exchange{"AsyncEomText", ASYNC_EOM, "FROM A TO B OVER THE ETHER, 0123456789 <=> ~\r\n",
                               "AND BACK FROM B TO A: THE QUICK BROWN FOX\r\n", kAsyncTrailer}),
    [](const ::testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

TEST_F(EtherStations, OneSendsAndTwoHearItEachThroughItsOwnChannel) {
  auto sender = station("fast");
  auto near = station("fast,snr=25,seed=1");
  auto far = station("fast,channel=poor,snr=28,seed=2");
  const std::string message = allByteValues();
  sender->send(message);
  expectMessage(near->receive(message.size()), message, "", "near");
  expectMessage(far->receive(message.size()), message, "", "far");
}

// Two stations keyed at once are heard summed by a third, real time as on the air: it may make
// out one of them or neither, but never reports a message as whole that is not what one of them
// sent.
TEST_F(EtherStations, ACollisionDecodesNeitherOrOneButNeverGarbageAsWhole) {
  auto a = station("snr=30,seed=1");
  auto b = station("snr=30,seed=2");
  // The station's defence against a reception gone bad: "BER Auto Reset" after ten probe
  // groups in a row failed. Without it (the default) two messages of one length keyed at once
  // end in two end-of-message patterns on top of each other, which the receiver takes for one,
  // and the garbage before them counts as a message.
  auto listener = station("snr=30,seed=3", SYNC_EOM, 10, 10);
  std::string fromA(200, 'A'), fromB(200, 'B');
  for (int i = 0; i < 200; i += 10) fromA[i] = fromB[i] = static_cast<char>('0' + i / 10 % 10);
  a->send(fromA);
  b->send(fromB);
  const std::string heard = listener->receive(1, 6s);
  listener->pump();
  const bool reportedWhole = listener->output().find("EOM Detected Modem Reset") != std::string::npos;
  if (reportedWhole) {
    EXPECT_TRUE(heard == fromA || heard == fromB) << "reported whole: " << heard;
  }
  EXPECT_FALSE(heard.find(fromA) != std::string::npos && heard.find(fromB) != std::string::npos);
}

TEST_F(EtherStations, AStationKilledWhileOnTheEtherDoesNotStopTheOthers) {
  auto a = station("fast,snr=30,seed=1");
  auto b = station("fast,snr=30,seed=2");
  auto doomed = station("fast,snr=30,seed=3");
  // Killed in the middle of a long transmission, once b hears it.
  doomed->send(std::string(3000, 'K'));
  std::string atB;
  for (int i = 0; i < 100 && atB.find("KKKKKKKK") == std::string::npos; ++i) atB += b->poll();
  ASSERT_NE(atB.find("KKKKKKKK"), std::string::npos);
  doomed->process().signal(SIGKILL);
  EXPECT_EQ(doomed->process().wait(5s), 128 + SIGKILL);
  EXPECT_LT(atB.size(), 3000u) << "it was not killed in the middle of its transmission";

  const std::string message = allByteValues();
  a->send(message);
  for (int i = 0; i < 300 && atB.find(message) == std::string::npos; ++i) atB += b->poll();
  EXPECT_NE(atB.find(message), std::string::npos) << "b no longer hears a";
  EXPECT_TRUE(std::filesystem::exists(etherFile()));
  for (EtherStation* s : std::vector<EtherStation*>{a.get(), b.get()}) {
    s->process().signal(SIGTERM);
    EXPECT_EQ(s->process().wait(10s), 0) << s->output();
  }
  EXPECT_FALSE(std::filesystem::exists(etherFile())) << "the last station out removes the ether";
}

}  // namespace
}  // namespace rqvel::test
