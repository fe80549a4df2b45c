/*
 * Turns each symbol into four carrier samples: modulate shifts it into an eight-symbol delay line,
 * filters with every fourth tap, mixes with the running phase and appends to the current block. A
 * full block is released to the queue, or freed while discarding, and a fresh one starts.
 */
#include "modulator.h"

#include <cmath>

namespace rqvel {

void Modulator::setBlockSize(int samples) {
  blockLength_ = samples > 0 ? samples : kSamplesPerStep;
  block_ = std::make_unique<float[]>(blockLength_);
  fill_ = 0;
}

void Modulator::ensureBlock() {
  if (!block_) {
    block_ = std::make_unique<float[]>(blockLength_);
    fill_ = 0;
  }
}

void Modulator::queueBlock() {
  if (discard_)
    block_.reset();
  else
    queue_.push(block_.release());
  block_ = std::make_unique<float[]>(blockLength_);
  fill_ = 0;
}

void Modulator::modulate(Complex symbol) {
  ensureBlock();
  if (tap_) tap_(symbol);
  for (int i = 0; i < 7; ++i) delay_[i] = delay_[i + 1];
  delay_[7] = symbol;
  const float step = carrierPhaseStep(ctx_.carrierHz.load(std::memory_order_relaxed));
  for (int j = 0; j < 4; ++j) {
    float in = 0.0f, qu = 0.0f;
    for (int k = 0; k < 8; ++k) {
      in += delay_[k].real() * kPulseFilter[4 * k + j];
      qu += delay_[k].imag() * kPulseFilter[4 * k + j];
    }
    const float c = static_cast<float>(std::cos(static_cast<double>(phase_)));
    const float d = static_cast<float>(std::sin(static_cast<double>(phase_)));
    phase_ += step;
    if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    // Real part of (in + j*qu) * e^(j*phase), halved.
    block_[fill_++] = (c * in - d * qu) * 0.5f;
    if (fill_ == blockLength_) queueBlock();
  }
}

void Modulator::zeroSymbols() {
  // Eight zeros replace the whole delay line, so the last symbol's pulse is sent complete.
  for (int i = 0; i < 8; ++i) modulate(Complex(0.0f, 0.0f));
}

void Modulator::finishBlock() {
  if (!block_ || fill_ == 0) return;
  for (int i = fill_; i < blockLength_; ++i) block_[i] = 0.0f;
  queueBlock();
}

}  // namespace rqvel
