#include "spectrum_analyser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rqvel {
namespace {

// FFTW's planner is not thread-safe (plans are, once made): several stations in one process
// make and destroy theirs under this lock.
std::mutex& plannerMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

int SpectrumRow::binOf(double hz) {
  const long bin = std::lround(hz / kBinHz);
  return static_cast<int>(std::clamp<long>(bin, 0, kBins - 1));
}

void SpectrumRows::push(const std::array<float, SpectrumRow::kBins>& levelDb, std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  SpectrumRow& row = (*ring_)[latest_ % kCapacity];
  row.sequence = ++latest_;
  row.time = time;
  row.levelDb = levelDb;
}

std::vector<SpectrumRow> SpectrumRows::rowsAfter(uint64_t after, std::size_t max) const {
  std::vector<SpectrumRow> out;
  std::lock_guard lock(mutex_);
  const uint64_t oldestHeld = latest_ > kCapacity ? latest_ - kCapacity + 1 : 1;
  uint64_t first = std::max(after + 1, oldestHeld);
  if (first > latest_) return out;
  const uint64_t count = std::min<uint64_t>(latest_ - first + 1, max);
  first = latest_ - count + 1;
  out.reserve(count);
  for (uint64_t s = first; s <= latest_; ++s) out.push_back((*ring_)[(s - 1) % kCapacity]);
  return out;
}

uint64_t SpectrumRows::latestSequence() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

struct SpectrumAnalyser::Fft {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
};

SpectrumAnalyser::SpectrumAnalyser() : fft_(std::make_unique<Fft>()) {
  constexpr int n = SpectrumRow::kFftSize;
  {
    std::lock_guard lock(plannerMutex());
    fft_->in = fftwf_alloc_real(n);
    fft_->out = fftwf_alloc_complex(n / 2 + 1);
    fft_->plan = fftwf_plan_dft_r2c_1d(n, fft_->in, fft_->out, FFTW_ESTIMATE);
  }
  double windowSum = 0;
  for (int i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
    windowSum += window_[i];
  }
  // A full-scale sine centred on a bin gives |X| = 32768 * sum(window) / 2 there.
  const double fullScale = 32768.0 * windowSum / 2.0;
  fullScalePower_ = static_cast<float>(fullScale * fullScale);
}

SpectrumAnalyser::~SpectrumAnalyser() {
  std::lock_guard lock(plannerMutex());
  fftwf_destroy_plan(fft_->plan);
  fftwf_free(fft_->in);
  fftwf_free(fft_->out);
}

void SpectrumAnalyser::feed(const int16_t* samples, int count) {
  constexpr int n = SpectrumRow::kFftSize;
  while (count > 0) {
    const int take = std::min(count, n - filled_);
    for (int i = 0; i < take; ++i) history_[filled_ + i] = samples[i];
    filled_ += take;
    samples += take;
    count -= take;
    if (filled_ < n) return;
    makeRow();
    // The next row starts kHop samples later: keep the overlap.
    constexpr int keep = n - SpectrumRow::kHop;
    std::memmove(history_.data(), history_.data() + SpectrumRow::kHop, keep * sizeof(float));
    filled_ = keep;
  }
}

void SpectrumAnalyser::makeRow() {
  for (int i = 0; i < SpectrumRow::kFftSize; ++i) fft_->in[i] = history_[i] * window_[i];
  fftwf_execute(fft_->plan);
  const float floorPower = std::pow(10.0f, SpectrumRow::kFloorDb / 10.0f);
  for (int k = 0; k < SpectrumRow::kBins; ++k) {
    const float re = fft_->out[k][0], im = fft_->out[k][1];
    const float power = std::max((re * re + im * im) / fullScalePower_, floorPower);
    levels_[k] = static_cast<float>(10.0 * std::log10(static_cast<double>(power)));
  }
  rows_.push(levels_, std::chrono::system_clock::now());
}

}  // namespace rqvel
