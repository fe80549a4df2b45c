// Device buffers: 0.2 s of 48000 samples/s 16-bit mono, kept in rings of ten per direction.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace rqvel {

constexpr int kBlockSamples = 9600;                 // 0.2 s at 48000/s
constexpr int kBlockBytes = kBlockSamples * 2;      // 19200
constexpr int kModemBlockSamples = kBlockSamples / 5;  // 1920 at 9600/s
constexpr int kRingBlocks = 10;
constexpr int kBlocksWithInputDevice = 4;

struct AudioBlock {
  std::array<int16_t, kBlockSamples> samples{};
  // True from the moment the block is handed to the input device until it has been processed
  // or dropped: such a block must not be given to the device again.
  std::atomic<bool> inUse{false};
  // When the device finished filling it (input) or it was handed to the device (output).
  std::chrono::steady_clock::time_point stamp{};
};

// Ten blocks taken in ring order. takeFree skips a block that is still in use, so a block the
// processing thread holds is never overwritten by the device.
class AudioBlockRing {
 public:
  AudioBlockRing() : blocks_(std::make_unique<AudioBlock[]>(kRingBlocks)) {}
  AudioBlock& at(int i) { return blocks_[i]; }
  // The next block in ring order (whatever its state): the output side reuses blocks freely
  // because devices copy what is written.
  AudioBlock& takeNext() {
    AudioBlock& b = blocks_[next_];
    next_ = (next_ + 1) % kRingBlocks;
    return b;
  }
  // The next block in ring order that is not in use, marked in use; null if all ten are.
  AudioBlock* takeFree() {
    for (int tries = 0; tries < kRingBlocks; ++tries) {
      AudioBlock& b = takeNext();
      bool expected = false;
      if (b.inUse.compare_exchange_strong(expected, true)) return &b;
    }
    return nullptr;
  }

 private:
  std::unique_ptr<AudioBlock[]> blocks_;
  int next_ = 0;
};

}  // namespace rqvel
