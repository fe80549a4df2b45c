#include "transmitter.h"

#include <chrono>
#include <thread>

#include "../mode_table.h"
#include "../tables.h"

namespace rqvel {

Transmitter::Transmitter(ModemContext& ctx)
    : ctx_(ctx), modulator_(ctx, queue_), ring_(kRingBits, 0), preamble_(kPreambleCapacity) {
  setMode(kMode2400Short);
}

void Transmitter::setMode(DataRateMode mode) {
  // busy_ is tested as well because begin sets it while txState is still TX_IDLE, before the first
  // step.
  if (ctx_.txState.load() != TX_IDLE || busy_.load() || !isValidMode(mode)) return;
  mode_ = mode;
  const ModeParams& p = modeParams(mode);
  const ModemTables& t = ctx_.tables;

  preambleFrames_ = p.preambleFrames;
  size_t k = 0;
  for (int frame = 0; frame < preambleFrames_; ++frame) {
    // The count runs down to 0 in the last frame: three frames carry 2, 1, 0. A frame is 288 + 64
    // + 96 + 32 = 480 symbols.
    const int count = preambleFrames_ - 1 - frame;
    for (const Complex& s : t.common) preamble_[k++] = s;
    for (const Complex& s : t.modeSymbols[mode]) preamble_[k++] = s;
    for (const Complex& s : t.countSymbols[count]) preamble_[k++] = s;
    for (const Complex& s : t.finalPart) preamble_[k++] = s;
  }

  if (mode >= kMode150Short && mode <= kMode1200Long) {
    dataSymbols_ = 20;
    probeSymbols_ = 20;
  } else if (mode >= kMode2400Short && mode <= kMode4800Uncoded) {
    dataSymbols_ = 32;
    probeSymbols_ = 16;
  }
  if (mode >= kMode150Short) {
    // Probe pattern: D1's and D2's 8-tribit units twice each, then four zeros; no scrambling.
    probePattern_.fill(0);
    for (int i = 0; i < 16; ++i) {
      probePattern_[i] = static_cast<uint8_t>(kChannelSymbolUnits[p.d1][i % 8]);
      probePattern_[20 + i] = static_cast<uint8_t>(kChannelSymbolUnits[p.d2][i % 8]);
    }
  }
  if (isDataMode(mode)) framesPerBlock_ = p.framesPerBlock;
  interleavers_[0].setup(mode);
  interleavers_[1].setup(mode);
}

bool Transmitter::begin(TxVariant variant, const uint8_t* data, int length) {
  if (length <= 0 || !data || ctx_.txEnable.load() == 0) return false;
  if (!isDataMode(mode_)) {
    ctx_.emitStampedText("Transmit refused: %s carries no data\r\n", modeParams(mode_).name);
    return false;
  }
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) {
    ctx_.emitStampedText("Transmit refused: a transmission is already running\r\n");
    return false;
  }
  const bool eom = variant != TxVariant::SyncNoEom;
  const long long total =
      8LL * length + (eom ? 32 : 0) + kFlushBits + blockDataBits(mode_);
  if (total > kRingBits) {
    // Refuse the whole message rather than send a truncated one as if it were complete.
    ctx_.emitText("Interleaver Flush ERROR! In pointer %lld\r\n", total);
    busy_ = false;
    return false;
  }

  ringRead_ = ringWrite_ = 0;
  // The preamble, one step per chunk of bits (the flush that empties the interleaver is part
  // of the total), the last block finished and the four draining steps.
  const int chunk = chunkDataBits(mode_);
  plannedSteps_ = preambleFrames_ + static_cast<int>((total + chunk - 1) / chunk) + 6;
  ctx_.emit(EV_TX_START, nullptr);
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (variant == TxVariant::AsyncEom)
      for (int b = 7; b >= 0; --b) writeBit((byte >> b) & 1);
    else
      for (int b = 0; b < 8; ++b) writeBit((byte >> b) & 1);
  }
  if (eom)
    for (uint8_t byte : kEom)
      for (int b = 7; b >= 0; --b) writeBit((byte >> b) & 1);
  for (int i = 0; i < kFlushBits; ++i) writeBit(0);
  for (int i = 0; i < blockDataBits(mode_); ++i) writeBit(0);
  return true;
}

void Transmitter::transmit(TxVariant variant, const uint8_t* data, int length) {
  if (!begin(variant, data, length)) return;
  // The first step also takes txState out of TX_IDLE, which the loop below relies on.
  for (int i = 0; i < 4; ++i) step();
  while (state() != TX_IDLE) {
    step();
    // Blocks nobody will play need no pacing: a killed or abandoned transmission ends at once.
    if (state() == TX_IDLE || modulator_.discarding()) continue;
    // A step every 50 ms runs ahead of a sound card; an audio thread that takes blocks faster
    // (a loopback or WAV file run as fast as it goes) is kept fed, or it would play silence in
    // the middle of the message. The drain keeps its 50 ms steps: the radio is unkeyed only
    // after the last block has had time to play.
    if (state() == TX_DRAINING) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    else queue_.waitWhileAtLeast(kBlocksAhead, std::chrono::milliseconds(50));
  }
}

void Transmitter::step() {
  const int n = chunkDataBits(mode_);
  const int* bits = nullptr;
  // A tail shorter than one chunk is not taken; the next begin resets both indices.
  if (n > 0 && ringWrite_ - ringRead_ >= n) {
    bits = &ring_[ringRead_];
    ringRead_ += n;
  }
  switch (ctx_.txState.load()) {
    case TX_IDLE:
      if (!bits) return;
      encoderState_ = 0;
      loadIndex_ = 0;
      fetchIndex_ = 1;
      frameCounter_ = symbolCounter_ = 0;
      modulator_.zeroSymbols();
      loadBits(bits, n);
      preambleRead_ = 0;
      scramblerPosition_ = 0;
      sendPreambleFrame();
      drainCounter_ = 0;
      ctx_.txState = TX_PREAMBLE;
      return;
    case TX_PREAMBLE:
      if (!bits) return;
      sendPreambleFrame();
      loadBits(bits, n);
      // The first block is loaded while the preamble goes out. Once it is full, data follows in
      // the same step, with fetching from interleaver 0 and loading into 1.
      if (interleavers_[loadIndex_].full()) {
        ctx_.txState = TX_DATA;
        loadIndex_ = 1;
        fetchIndex_ = 0;
        sendDataStep(n);
      }
      return;
    case TX_DATA:
      if (bits) loadBits(bits, n);
      if (interleavers_[0].fill() != 0 || interleavers_[1].fill() != 0) {
        if (interleavers_[loadIndex_].full()) loadIndex_ ^= 1;
        sendDataStep(n);
      } else {
        // The zeros flush the pulse filter before finishBlock pads and queues the last partial
        // block.
        modulator_.zeroSymbols();
        modulator_.finishBlock();
        ctx_.txState = TX_DRAINING;
      }
      return;
    case TX_DRAINING:
      if (!queue_.empty()) return;
      // Counted only while the queue is empty: at 50 ms a step this leaves the block taken last
      // time to play.
      if (++drainCounter_ == 4) {
        ctx_.txState = TX_IDLE;
        busy_ = false;
        ctx_.emit(EV_TX_DONE, nullptr);
      }
      return;
  }
}

std::array<int, 2> Transmitter::encode(int bit) {
  // The newest bit enters at bit 6 and the oldest drops off bit 0. From state 0 a 1 gives state
  // 64, which both masks include, so the pair is (1, 1).
  encoderState_ = (encoderState_ >> 1) | (bit << 6);
  const EncoderOutput& out = ctx_.tables.encoder[encoderState_];
  return {out.a, out.b};
}

void Transmitter::loadBits(const int* bits, int n) {
  TxInterleaver& il = interleavers_[loadIndex_];
  const ModeParams& p = modeParams(mode_);
  for (int i = 0; i < n; ++i) {
    if (!p.coded) {
      il.load(bits[i]);
      continue;
    }
    const auto [a, b] = encode(bits[i]);
    // Repeats the whole pair, as a, b, a, b.
    for (int r = 0; r < p.repeat; ++r) {
      il.load(a);
      il.load(b);
    }
  }
}

void Transmitter::scrambledOutput(int tribit) {
  modulator_.modulate(kConstellation[(tribit + ctx_.tables.scramblerTribits[scramblerPosition_]) % 8]);
  scramblerPosition_ = (scramblerPosition_ + 1) % kDataScramblerLength;
}

void Transmitter::sendProbe() {
  const int f = frameCounter_;
  frameCounter_ = f + 1;
  const uint8_t* pattern = nullptr;
  // The last two probes of a block carry the D1 and D2 patterns, the others scrambled zeros. With
  // 30 frames, f = 28 sends D1, f = 29 sends D2 and restarts the count.
  if (f + 2 == framesPerBlock_) {
    pattern = &probePattern_[0];
  } else if (f + 1 == framesPerBlock_) {
    pattern = &probePattern_[20];
    frameCounter_ = 0;
  }
  for (int i = 0; i < probeSymbols_; ++i) scrambledOutput(pattern ? pattern[i] : 0);
}

void Transmitter::dataFrameBookkeeping() {
  if (++symbolCounter_ == dataSymbols_) {
    symbolCounter_ = 0;
    sendProbe();
  }
}

void Transmitter::dataSymbol(int tribit) {
  scrambledOutput(tribit);
  dataFrameBookkeeping();
}

void Transmitter::sendDataStep(int n) {
  TxInterleaver& il = interleavers_[fetchIndex_];
  switch (mode_) {
    case kMode75Short:
    case kMode75Long:
      for (int i = 0; i < n; ++i) {
        const int x = il.fetch();
        const int y = il.fetch();
        const int pattern = kGrayDibit[2 * x + y];
        // Here symbolCounter_ counts Walsh groups, not symbols, and no probes are sent.
        const bool exceptional = ++symbolCounter_ == framesPerBlock_;
        if (exceptional) symbolCounter_ = 0;
        for (int k = 0; k < 32; ++k)
          scrambledOutput(exceptional ? kWalshExceptionalUnit[pattern][k % 8] : kWalshNormalUnit[pattern][k % 4]);
      }
      break;
    case kMode150Short:
    case kMode150Long:
    case kMode300Short:
    case kMode300Long:
    case kMode600Short:
    case kMode600Long: {
      const int symbols = n * modeParams(mode_).repeat * 2;
      for (int i = 0; i < symbols; ++i) dataSymbol(kBitToBpsk[il.fetch()]);
      break;
    }
    case kMode1200Short:
    case kMode1200Long:
      for (int i = 0; i < n; ++i) {
        const int x = il.fetch();
        const int y = il.fetch();
        dataSymbol(kDibitToQpsk[kGrayDibit[2 * x + y]]);
      }
      break;
    case kMode2400Short:
    case kMode2400Long:
    case kMode2400Voice:
    case kMode4800Uncoded: {
      // Three bits per symbol; coding has doubled the bits except in the uncoded mode. For n =
      // 480, 320 data symbols make ten frames of 32, and ten probes of 16 bring the step to 480.
      const int symbols = mode_ == kMode4800Uncoded ? n / 3 : 2 * n / 3;
      for (int i = 0; i < symbols; ++i) {
        const int x = il.fetch();
        const int y = il.fetch();
        const int z = il.fetch();
        dataSymbol(kGrayTribit[4 * x + 2 * y + z]);
      }
      break;
    }
    default:
      return;
  }
  // The block is used up: go on with the other interleaver and start its frame count afresh.
  if (il.fill() == 0) {
    fetchIndex_ ^= 1;
    symbolCounter_ = 0;
  }
}

void Transmitter::sendPreambleFrame() {
  for (int i = 0; i < kSymbolsPerStep && preambleRead_ < kPreambleCapacity; ++i)
    modulator_.modulate(preamble_[preambleRead_++]);
}

}  // namespace rqvel
