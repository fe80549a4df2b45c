// The recorder (--record DIR[,hours=N]): what the station hears, as it arrives, in WAV files of
// 48000 samples/s, 16-bit mono, one an hour, named by their UTC start (rx-20270103T1400Z.wav),
// with what it sent beside each (tx-20270103T1400Z.wav, sample for sample the same stretch of
// time). When a new hour starts, recordings that started more than N hours (default 24) before
// it are deleted. Headers are brought up to date with every write, so a file is whole whenever
// a reader looks.
//
// The files keep the audio's own time: the clock's now when the audio starts, then one second
// per 48000 samples, so a station running faster than real time fills its hours faster too.
// A disk that fails (full, gone, or too slow to keep up) stops the recording with one event
// line; the station goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_tap.h"
#include "wav_file.h"

namespace rqvel {

struct RecorderOptions {
  std::filesystem::path dir;
  int hours = 24;
};

// "DIR[,hours=N]"; nullopt with the reason in error.
std::optional<RecorderOptions> parseRecordSpec(const std::string& spec, std::string& error);

class AudioRecorder : public AudioTap {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using EventLine = std::function<void(const std::string& line)>;

  // Event lines end in "\r\n". Without a clock the system's is used.
  AudioRecorder(RecorderOptions options, EventLine eventLine, Clock clock = nullptr);
  ~AudioRecorder() override;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // A new pair of files from the clock's now.
  void audioStarted() override;
  void audioBlock(const int16_t* heard, const int16_t* played, int count) override;
  // Returns once everything given has been written and the files are finished.
  void audioStopped() override;

  // The recording stopped on a failure.
  bool failed() const { return failed_; }

 private:
  struct Job {
    enum Kind { Start, Block, Finish, Overflow } kind = Block;
    std::chrono::system_clock::time_point start{};
    std::vector<int16_t> heard, played;
  };

  void push(Job job);
  void writerLoop();
  void startFiles(std::chrono::system_clock::time_point start);
  bool openFiles(std::time_t start);
  void writeBlock(const Job& job);
  void finishFiles();
  void removeOld(std::time_t newest);
  void fail(const std::string& why);

  const RecorderOptions options_;
  const EventLine eventLine_;
  const Clock clock_;
  std::atomic<bool> failed_{false};

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  std::vector<Job> spare_;  // block jobs to reuse, their buffers allocated
  bool busy_ = false;
  bool overflowed_ = false;
  bool quit_ = false;
  std::thread writer_;

  // The writer thread's.
  WavWriter rx_, tx_;
  std::filesystem::path rxPath_, txPath_;
  std::chrono::system_clock::time_point hourStart_{};  // the next hour's start
  int64_t written_ = 0;                                // samples in the files now open
  int64_t untilHour_ = 0;                              // samples until the next hour
};

}  // namespace rqvel
