// A sound card for tests on machines without one: an ALSA configuration whose default device is
// `file` plugins in front of the `null` plugin. Played samples go into a pipe that a thread
// here empties at the card's rate, recorded samples come from a pipe a thread here fills at the
// card's rate, so PortAudio streams through ALSA at 48000 samples/s as with real hardware.
// Must be set up before PortAudio starts (ALSA reads ALSA_CONFIG_PATH once).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rqvel::test {

class AlsaTestCard {
 public:
  static constexpr int kChunk = 960;  // samples per 20 ms

  // recordedSample(n) gives the n-th sample the card records.
  explicit AlsaTestCard(std::function<int16_t(long long)> recordedSample) : recordedSample_(std::move(recordedSample)) {
    signal(SIGPIPE, SIG_IGN);
    dir_ = std::filesystem::temp_directory_path() / ("rqvel_alsa_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string played = (dir_ / "played.pipe").string(), recorded = (dir_ / "recorded.pipe").string();
    ::unlink(played.c_str());
    ::unlink(recorded.c_str());
    ::mkfifo(played.c_str(), 0600);
    ::mkfifo(recorded.c_str(), 0600);
    // Read-write opens of a pipe never block, and keep it open for every later ALSA open.
    playedFd_ = ::open(played.c_str(), O_RDWR);
    recordedFd_ = ::open(recorded.c_str(), O_RDWR);
    std::ofstream conf(dir_ / "asound.conf");
    // The file plugin also copies what a stream records into its file, so playing and
    // recording go through two of them.
    conf << "pcm.!default {\n  type plug\n  slave.pcm \"rqveltest\"\n}\n"
         << "pcm.rqveltest {\n  type asym\n  playback.pcm \"rqvelplay\"\n  capture.pcm \"rqvelrecord\"\n}\n"
         << "pcm.rqvelplay {\n  type file\n  slave.pcm \"null\"\n  file \"" << played << "\"\n  format \"raw\"\n}\n"
         << "pcm.rqvelrecord {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" << recorded
         << "\"\n  format \"raw\"\n}\n"
         << "pcm.null {\n  type null\n}\n";
    conf.close();
    ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
    clock_ = std::thread([this] { run(); });
  }

  ~AlsaTestCard() {
    stop_ = true;
    clock_.join();
    ::close(playedFd_);
    ::close(recordedFd_);
    std::filesystem::remove_all(dir_);
  }

  std::vector<int16_t> played() {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  // Every 20 ms: take up to one chunk of what was played, give one chunk to record.
  void run() {
    auto next = std::chrono::steady_clock::now();
    std::vector<int16_t> chunk(kChunk);
    while (!stop_) {
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
      pollfd p{playedFd_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(playedFd_, chunk.data(), chunk.size() * 2);
        if (n > 0) {
          std::lock_guard lock(mutex_);
          played_.insert(played_.end(), chunk.begin(), chunk.begin() + n / 2);
        }
      }
      // Like a card, record in real time: only top up what the reader has taken.
      int waiting = 0;
      if (::ioctl(recordedFd_, FIONREAD, &waiting) == 0 && waiting < 4 * kChunk) {
        for (int i = 0; i < kChunk; ++i) chunk[i] = recordedSample_(recordedCount_++);
        const ssize_t ignored = ::write(recordedFd_, chunk.data(), chunk.size() * 2);
        (void)ignored;
      }
    }
  }

  std::function<int16_t(long long)> recordedSample_;
  std::filesystem::path dir_;
  int playedFd_ = -1, recordedFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread clock_;
  std::mutex mutex_;
  std::vector<int16_t> played_;
  long long recordedCount_ = 0;
};

}  // namespace rqvel::test
