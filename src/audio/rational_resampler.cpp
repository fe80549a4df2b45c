#include "rational_resampler.h"

#include <soxr.h>

#include <algorithm>

namespace rqvel {

RationalResampler::RationalResampler(int inRate, int outRate) : inRate_(inRate), outRate_(outRate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: a file is read on the thread that needs its samples.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRate, outRate, 1, &error, &io, &quality, &runtime);
  buffer_.resize(4096);
}

RationalResampler::~RationalResampler() { soxr_delete(soxr_); }

void RationalResampler::run(const float* in, size_t count, std::vector<float>& out) {
  size_t used = 0;
  for (;;) {
    size_t taken = 0, made = 0;
    soxr_process(soxr_, in ? in + used : nullptr, count - used, &taken, buffer_.data(), buffer_.size(), &made);
    used += taken;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<long>(made));
    outputs_ += static_cast<int64_t>(made);
    // A full buffer may leave more behind; an empty one with input left cannot happen.
    if (made < buffer_.size() && (used >= count || (made == 0 && taken == 0))) return;
  }
}

void RationalResampler::process(const float* in, size_t count, std::vector<float>& out) {
  if (!soxr_ || count == 0) return;
  inputs_ += static_cast<int64_t>(count);
  run(in, count, out);
}

void RationalResampler::finish(std::vector<float>& out) {
  const int64_t total = (inputs_ * outRate_ + inRate_ - 1) / inRate_;
  const size_t before = out.size();
  if (soxr_) run(nullptr, 0, out);
  // The converter's own count may differ from the rounding the callers rely on by a sample.
  if (outputs_ > total) {
    const auto extra = static_cast<size_t>(std::min<int64_t>(outputs_ - total, static_cast<int64_t>(out.size() - before)));
    out.resize(out.size() - extra);
    outputs_ -= static_cast<int64_t>(extra);
  }
  if (outputs_ < total) {
    out.resize(out.size() + static_cast<size_t>(total - outputs_), 0.0f);
    outputs_ = total;
  }
}

}  // namespace rqvel
