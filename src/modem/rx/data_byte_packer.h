// Decoded bits to bytes: drops the decoder's start-up outputs, then packs bits earliest-first
// into the most significant position and hands each byte to the context's byte sink.
#pragma once

#include <cstdint>

#include "../modem_context.h"

namespace rqvel {

class DataBytePacker {
 public:
  // Outputs that precede the Viterbi decoder's first real decision (traceback depth - 1).
  static constexpr int kDecoderStartupBits = 143;

  explicit DataBytePacker(const ModemContext& ctx) : ctx_(ctx) {}

  void restart(int skipBits) {
    skip_ = skipBits;
    count_ = 0;
    shift_ = 0;
    stopped_ = false;
  }
  // The reception is over (a receiver reset): bits still decoded from it are not bytes of the
  // next message. restart() opens the output again.
  void stop() { stopped_ = true; }
  void put(int bit);

  int skipRemaining() const { return skip_; }
  int bitCount() const { return count_; }

 private:
  const ModemContext& ctx_;
  int skip_ = kDecoderStartupBits;
  int count_ = 0;
  uint8_t shift_ = 0;
  bool stopped_ = false;
};

}  // namespace rqvel
