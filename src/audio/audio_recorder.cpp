#include "audio_recorder.h"

#include <cmath>
#include <cstdlib>

#include "recording_names.h"
#include "sample_convert.h"

namespace rqvel {

namespace {

using SystemClock = std::chrono::system_clock;
constexpr int64_t kSamplesAnHour = 3600LL * kSoundCardRate;
// Blocks waiting for the disk beyond this (30 s of audio): it does not keep up.
constexpr size_t kMostWaiting = 150;

}  // namespace

std::optional<RecorderOptions> parseRecordSpec(const std::string& spec, std::string& error) {
  RecorderOptions options;
  std::string dir = spec;
  if (const size_t at = spec.rfind(",hours="); at != std::string::npos) {
    dir = spec.substr(0, at);
    const std::string hours = spec.substr(at + 7);
    char* end = nullptr;
    const long n = std::strtol(hours.c_str(), &end, 10);
    if (hours.empty() || *end != '\0' || n < 1 || n > 100000) {
      error = "hours= takes a whole number of hours to keep, 1 or more, not \"" + hours + "\"";
      return std::nullopt;
    }
    options.hours = static_cast<int>(n);
  }
  if (dir.empty()) {
    error = "needs the folder to record into (DIR[,hours=N])";
    return std::nullopt;
  }
  options.dir = dir;
  return options;
}

AudioRecorder::AudioRecorder(RecorderOptions options, EventLine eventLine, Clock clock)
    : options_(std::move(options)),
      eventLine_(std::move(eventLine)),
      clock_(clock ? std::move(clock) : Clock([] { return SystemClock::now(); })),
      writer_([this] { writerLoop(); }) {}

AudioRecorder::~AudioRecorder() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void AudioRecorder::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void AudioRecorder::audioStarted() {
  Job job;
  job.kind = Job::Start;
  job.start = clock_();
  push(std::move(job));
}

void AudioRecorder::audioBlock(const int16_t* heard, const int16_t* played, int count) {
  if (failed_) return;
  Job job;
  {
    std::lock_guard lock(mutex_);
    if (overflowed_) return;
    if (jobs_.size() >= kMostWaiting) {
      // What waits is lost anyway: the writer is told to stop at once.
      overflowed_ = true;
      jobs_.clear();
      jobs_.push_back(Job{Job::Overflow, {}, {}, {}});
      wake_.notify_all();
      return;
    }
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  job.kind = Job::Block;
  job.heard.assign(heard, heard + count);
  job.played.assign(played, played + count);
  push(std::move(job));
}

void AudioRecorder::audioStopped() {
  Job job;
  job.kind = Job::Finish;
  push(std::move(job));
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void AudioRecorder::writerLoop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
    }
    switch (job.kind) {
      case Job::Start: startFiles(job.start); break;
      case Job::Block: writeBlock(job); break;
      case Job::Finish: finishFiles(); break;
      case Job::Overflow: fail("the disk did not keep up (30 s of audio were waiting)"); break;
    }
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (job.kind == Job::Block) spare_.push_back(std::move(job));
    idle_.notify_all();
  }
  finishFiles();
}

void AudioRecorder::startFiles(SystemClock::time_point start) {
  finishFiles();
  if (failed_) return;
  std::error_code ec;
  std::filesystem::create_directories(options_.dir, ec);
  const std::time_t second = SystemClock::to_time_t(std::chrono::floor<std::chrono::seconds>(start));
  if (!openFiles(second)) return;
  const auto sinceEpoch = start.time_since_epoch();
  hourStart_ = SystemClock::time_point(std::chrono::floor<std::chrono::hours>(sinceEpoch) + std::chrono::hours(1));
  untilHour_ = std::llround(std::chrono::duration<double>(hourStart_ - start).count() * kSoundCardRate);
  removeOld(second);
  eventLine_("Recording to " + rxPath_.string() + " and " + txPath_.filename().string() + ", the last " +
             std::to_string(options_.hours) + " hours kept\r\n");
}

// A name already taken (a restart within the same second) moves on to the next second rather
// than overwrite a recording.
bool AudioRecorder::openFiles(std::time_t start) {
  for (std::time_t t = start; t < start + 60; ++t) {
    rxPath_ = options_.dir / recordingFileName(RecordingKind::Received, t);
    txPath_ = options_.dir / recordingFileName(RecordingKind::Transmitted, t);
    std::error_code ec;
    if (std::filesystem::exists(rxPath_, ec) || std::filesystem::exists(txPath_, ec)) continue;
    std::string error;
    if (!rx_.open(rxPath_.string(), kSoundCardRate, error, true) ||
        !tx_.open(txPath_.string(), kSoundCardRate, error, true)) {
      fail(error);
      return false;
    }
    written_ = 0;
    return true;
  }
  fail(rxPath_.string() + ": every name of that minute is taken");
  return false;
}

void AudioRecorder::writeBlock(const Job& job) {
  const int count = static_cast<int>(job.heard.size());
  int done = 0;
  while (done < count && rx_.isOpen() && !failed_) {
    const int take = static_cast<int>(std::min<int64_t>(count - done, untilHour_ - written_));
    if (!rx_.write(job.heard.data() + done, static_cast<size_t>(take))) return fail(rxPath_.string() + ": " + rx_.error());
    if (!tx_.write(job.played.data() + done, static_cast<size_t>(take))) return fail(txPath_.string() + ": " + tx_.error());
    written_ += take;
    done += take;
    if (written_ < untilHour_) continue;
    // The hour is full: the rest of the block starts the next one.
    finishFiles();
    const std::time_t hour = SystemClock::to_time_t(hourStart_);
    if (failed_ || !openFiles(hour)) return;
    hourStart_ += std::chrono::hours(1);
    untilHour_ = kSamplesAnHour;
    removeOld(hour);
  }
}

void AudioRecorder::finishFiles() {
  const bool rxOpen = rx_.isOpen(), txOpen = tx_.isOpen();
  if (rxOpen && !rx_.close()) fail(rxPath_.string() + ": " + rx_.error());
  if (txOpen && !tx_.close()) fail(txPath_.string() + ": " + tx_.error());
}

void AudioRecorder::removeOld(std::time_t newest) {
  const std::time_t cutoff = newest - static_cast<std::time_t>(options_.hours) * 3600;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(options_.dir, ec)) {
    const auto name = parseRecordingName(entry.path().filename().string());
    if (name && name->start < cutoff) std::filesystem::remove(entry.path(), ec);
  }
}

void AudioRecorder::fail(const std::string& why) {
  if (failed_.exchange(true)) return;
  rx_.close();
  tx_.close();
  eventLine_("Recording stopped: " + why + "; the station goes on without it\r\n");
}

}  // namespace rqvel
