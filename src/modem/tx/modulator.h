// Symbols to 9600 samples/s real audio on the carrier: 32-tap pulse filter in four phases,
// mixed up and cut into output blocks that go to the output block queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "../modem_context.h"
#include "output_block_queue.h"

namespace rqvel {

class Modulator {
 public:
  Modulator(const ModemContext& ctx, OutputBlockQueue& queue) : ctx_(ctx), queue_(queue) {}

  // Block length in samples; starts a fresh empty block.
  void setBlockSize(int samples);
  int blockSize() const { return blockLength_; }

  void modulate(Complex symbol);
  // The symbol 0 eight times: the silent lead-in and tail of every transmission.
  void zeroSymbols();
  // Pads the block being filled with zeros and queues it; nothing if it is empty.
  void finishBlock();

  float phase() const { return phase_; }
  int fillPosition() const { return fill_; }
  // While set, full blocks are freed instead of queued (nobody will play them).
  void setDiscard(bool discard) { discard_ = discard; }
  bool discarding() const { return discard_.load(); }
  // Sees every symbol before it is modulated (tests and analysis tools).
  void setSymbolTap(std::function<void(Complex)> tap) { tap_ = std::move(tap); }

 private:
  void ensureBlock();
  void queueBlock();

  const ModemContext& ctx_;
  OutputBlockQueue& queue_;
  Complex delay_[8] = {};
  // Carrier phase: runs on across symbols, blocks and transmissions, never reset.
  float phase_ = 0.0f;
  int blockLength_ = kSamplesPerStep;
  std::unique_ptr<float[]> block_;
  int fill_ = 0;
  std::atomic<bool> discard_{false};
  std::function<void(Complex)> tap_;
};

}  // namespace rqvel
