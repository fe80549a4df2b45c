// A station's recording, replayed: the station's audio thread and receiver on a loopback as fast
// as they go, the recorder beside them with its clock two seconds before an hour, and a message
// sent across the hour. The two hours' files, decoded by rqvel-modem rx as one recording, give
// exactly the messages the station decoded live, stamped with the times they were heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/audio_engine.h"
#include "audio/audio_recorder.h"
#include "audio/hf_loopback_channel.h"
#include "audio/loopback_device.h"
#include "audio/sound_file_reader.h"
#include "console/temp_station_dir.h"
#include "message_collector.h"
#include "modem/modem_core.h"
#include "modem/tx/transmit_launcher.h"

namespace rqvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bytesCounting(size_t size, int from) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((from + i * 7) & 0xFF);
  return bytes;
}

// The receiver, the transmitter and the audio thread of a station on the loopback, with the
// messages it decodes as they complete.
struct LiveStation {
  LiveStation() {
    channel::HfChannelConfig config;
    config.snrDb = 30.0;
    device = std::make_unique<LoopbackDevice>(Pacing::AsFastAsPossible, std::make_unique<HfLoopbackChannel>(config));
    settings.duplex = 1;  // the loopback's far end is the station itself
    engine = std::make_unique<AudioEngine>(*device, client, settings);
    modem.setOutputBlockSize(1920);
    modem.setTxMode(kMode2400Short);
    modem.setTxEnable(true);
    modem.setRxEnable(true);
    modem.setByteSink([this](int b) { collector.onDecodedByte(b); });
    modem.setEventSink([this](unsigned code, const float* payload) {
      if (code == EV_TX_START) engine->setTransmitting(1);
      if (code == EV_TX_DONE) engine->setTransmitting(0);
      if (code == EV_RX_IDLE) collector.onReceiverIdle();
      if (code == EV_TEXT && eventSentinel(payload) == kSentinelDataState) collector.onDataStateMarker();
    });
  }
  size_t decoded() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
  bool waitForMessages(size_t count) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (decoded() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  ModemCore modem;
  ModemAudioClient client{modem};
  AudioSettings settings;
  std::unique_ptr<LoopbackDevice> device;
  std::unique_ptr<AudioEngine> engine;
  TransmitLauncher launcher{modem};
  std::mutex mutex;
  std::vector<std::string> messages;
  MessageCollector collector{modem, SYNC_EOM, [this](std::string_view bytes, MessageEnd) {
                               std::lock_guard lock(mutex);
                               messages.emplace_back(bytes);
                               return true;
                             }};
};

TEST(RecorderReplay, TwoHoursFilesDecodeToWhatTheStationDecodedLive) {
  test::TempStationDir dir;
  std::tm tm{};
  tm.tm_year = 127, tm.tm_mon = 0, tm.tm_mday = 3, tm.tm_hour = 13, tm.tm_min = 59, tm.tm_sec = 58;
  const auto start = std::chrono::system_clock::from_time_t(timegm(&tm));
  const fs::path recordings = dir.path() / "rec";
  AudioRecorder recorder({recordings, 24}, [](const std::string&) {}, [start] { return start; });
  LiveStation station;
  station.engine->addTap(recorder);
  station.engine->startAudio();

  // About 3.6 s on the air from the start: across 14:00:00. Then one wholly after it.
  const std::string across = bytesCounting(900, 1), after = bytesCounting(300, 2);
  station.launcher.startTransmit(SYNC_EOM, reinterpret_cast<const uint8_t*>(across.data()), 900);
  ASSERT_TRUE(station.waitForMessages(1));
  station.launcher.wait();
  station.launcher.startTransmit(SYNC_EOM, reinterpret_cast<const uint8_t*>(after.data()), 300);
  ASSERT_TRUE(station.waitForMessages(2));
  station.launcher.wait();
  std::this_thread::sleep_for(100ms);
  station.engine->stopAudio();
  ASSERT_EQ(station.messages, (std::vector<std::string>{across, after}));

  SoundFileReader first;
  std::string error;
  ASSERT_TRUE(first.open((recordings / "rx-20270103T135958Z.wav").string(), ChannelSelect::Mix, error)) << error;
  EXPECT_EQ(first.frames(), 2 * 48000);
  ASSERT_TRUE(fs::exists(recordings / "rx-20270103T1400Z.wav"));

  const fs::path out = dir.path() / "replayed.bin", lines = dir.path() / "lines.txt";
  const std::string command = std::string(RQVEL_MODEM_BIN) + " rx --quiet " + recordings.string() + " " + out.string() +
                              " > " + lines.string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readAll(lines);
  EXPECT_EQ(readAll(out), across + after);
  // Message 1 ends in the second file, a few seconds into 14:00.
  const std::string summary = readAll(lines);
  EXPECT_EQ(summary.rfind("Jan-03-2027 14:00:0", 0), 0u) << summary;
  EXPECT_NE(summary.find("preamble found Jan-03-2027 13:59:5"), std::string::npos) << summary;
}

}  // namespace
}  // namespace rqvel
