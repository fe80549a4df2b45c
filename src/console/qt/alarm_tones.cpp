/*
 * Plays queued alarms one after another on a worker thread that the first request starts and later
 * ones reuse. sound() only raises counters under the mutex and wakes the worker; run() takes one
 * request at a time, plays or rings with the lock released, and waits again. The destructor stops
 * the wait with stopping_ and cuts a playing alarm short with abort_, then joins the thread.
 */
#include "alarm_tones.h"

#include <portaudio.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace rqvel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kToneFrames = 24000;  // 500 ms
constexpr int kChunkFrames = 2400;  // 50 ms between checks for the end of the program
constexpr float kAmplitude = 0.3f;
constexpr int kFadeFrames = 240;  // 5 ms: no clicks at the tone edges

std::vector<float> alarmSamples() {
  std::vector<float> samples;
  samples.reserve(6 * kToneFrames);
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (double hz : {1500.0, 1000.0}) {
      for (int n = 0; n < kToneFrames; ++n) {
        // Distance to the nearer end of the tone, so one ramp serves both edges: frames 0 and
        // 23999 have gain 0, frame 120 has 0.5, and frames 240 to 23759 have 1.
        const int edge = std::min(n, kToneFrames - 1 - n);
        const float fade = edge < kFadeFrames ? static_cast<float>(edge) / kFadeFrames : 1.0f;
        samples.push_back(kAmplitude * fade * static_cast<float>(std::sin(2.0 * M_PI * hz * n / kRate)));
      }
    }
  }
  return samples;
}

}  // namespace

AlarmTones::~AlarmTones() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  abort_ = true;
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void AlarmTones::sound(bool soundCardFree) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  ++pending_;
  if (!soundCardFree) ++pendingBells_;
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void AlarmTones::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || pending_ > 0; });
    if (stopping_) return;
    --pending_;
    const bool bell = pendingBells_ > 0;
    if (bell) --pendingBells_;
    // An alarm lasts 3 seconds (six tones of 500 ms); holding the lock that long would block
    // callers of sound().
    lock.unlock();
    if (bell || !play()) {
      std::fputc('\a', stderr);
      std::fflush(stderr);
    }
    lock.lock();
  }
}

bool AlarmTones::play() {
  if (Pa_Initialize() != paNoError) return false;
  PaStream* stream = nullptr;
  bool played = false;
  if (Pa_OpenDefaultStream(&stream, 0, 1, paFloat32, kRate, kChunkFrames, nullptr, nullptr) == paNoError) {
    if (Pa_StartStream(stream) == paNoError) {
      const std::vector<float> samples = alarmSamples();
      played = true;
      for (size_t at = 0; at < samples.size() && !abort_; at += kChunkFrames) {
        const auto frames = static_cast<unsigned long>(std::min<size_t>(kChunkFrames, samples.size() - at));
        const PaError e = Pa_WriteStream(stream, samples.data() + at, frames);
        // An underflow means a gap was heard, not that the stream failed, so playing goes on.
        if (e != paNoError && e != paOutputUnderflowed) break;
      }
      Pa_StopStream(stream);
    }
    Pa_CloseStream(stream);
  }
  // PortAudio counts its initializations, so the successful Pa_Initialize above needs this call on
  // each path.
  Pa_Terminate();
  return played;
}

}  // namespace rqvel
