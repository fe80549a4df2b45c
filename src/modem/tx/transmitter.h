// The transmit path of one ModemCore: bit ring, transmit state machine, coding and
// interleaving, probes, preamble, data scrambler, and the modulator they feed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "../modem_context.h"
#include "modulator.h"
#include "output_block_queue.h"
#include "tx_interleaver.h"

namespace rqvel {

// How user bytes become bits, and whether the end-of-message pattern follows.
enum class TxVariant { SyncNoEom, SyncEom, AsyncEom };

class Transmitter {
 public:
  static constexpr int kRingBits = 400000;
  static constexpr int kFlushBits = 176;
  // Blocks kept waiting for the audio thread while a transmission runs, at the least.
  static constexpr size_t kBlocksAhead = 4;
  static constexpr uint8_t kEom[4] = {0x4B, 0x65, 0xA5, 0xB2};
  static constexpr int kPreambleCapacity = 24 * kSymbolsPerStep;

  explicit Transmitter(ModemContext& ctx);

  // Ignored unless idle. Builds the preamble, frame shape, probe pattern and interleavers.
  void setMode(DataRateMode mode);
  DataRateMode mode() const { return mode_; }

  // Puts a whole transmission into the bit ring and raises EV_TX_START; false (with an
  // EV_TEXT line where it is worth saying) when nothing will be sent.
  bool begin(TxVariant variant, const uint8_t* data, int length);
  // One 0.2 s step of the state machine.
  void step();
  // begin, then step until idle: four steps at once, then one per 50 ms.
  void transmit(TxVariant variant, const uint8_t* data, int length);

  int state() const { return ctx_.txState.load(); }
  bool busy() const { return busy_.load(); }
  // How many 0.2 s steps the transmission begun last takes on the air, at most; known when
  // EV_TX_START is raised.
  int plannedSteps() const { return plannedSteps_.load(); }

  OutputBlockQueue& queue() { return queue_; }
  const OutputBlockQueue& queue() const { return queue_; }
  Modulator& modulator() { return modulator_; }
  const Modulator& modulator() const { return modulator_; }

  // Read-only views for tests and the receiver's references.
  const std::vector<Complex>& preamble() const { return preamble_; }
  int preambleFrames() const { return preambleFrames_; }
  const std::array<uint8_t, 40>& probePattern() const { return probePattern_; }
  int dataSymbolsPerFrame() const { return dataSymbols_; }
  int probeSymbolsPerFrame() const { return probeSymbols_; }
  const TxInterleaver& interleaver(int i) const { return interleavers_[i]; }
  int ringWriteIndex() const { return ringWrite_; }

  // Pieces of a step, public so that tests can pin each one down.
  void loadBits(const int* bits, int n);
  void sendDataStep(int n);
  void sendPreambleFrame();
  void resetEncoder() { encoderState_ = 0; }
  std::array<int, 2> encode(int bit);
  void scrambledOutput(int tribit);
  void startScrambler() { scramblerPosition_ = 0; }

 private:
  void writeBit(int bit) { ring_[ringWrite_++] = bit; }
  void sendProbe();
  void dataFrameBookkeeping();
  void dataSymbol(int tribit);

  ModemContext& ctx_;
  OutputBlockQueue queue_;
  Modulator modulator_;
  std::atomic<bool> busy_{false};
  std::atomic<int> plannedSteps_{0};

  std::vector<int> ring_;
  int ringWrite_ = 0, ringRead_ = 0;

  DataRateMode mode_ = kMode2400Short;
  std::vector<Complex> preamble_;
  int preambleFrames_ = 0;
  int preambleRead_ = 0;

  int dataSymbols_ = 32, probeSymbols_ = 16, framesPerBlock_ = 30;
  int frameCounter_ = 0, symbolCounter_ = 0;
  std::array<uint8_t, 40> probePattern_{};

  TxInterleaver interleavers_[2];
  int loadIndex_ = 0, fetchIndex_ = 1;
  int drainCounter_ = 0;
  int encoderState_ = 0;
  int scramblerPosition_ = 0;
};

}  // namespace rqvel
