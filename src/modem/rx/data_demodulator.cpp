#include "data_demodulator.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "../mode_table.h"

namespace rqvel {
namespace {

// What EstimateEqualiser::start reads around the preamble frame.
constexpr int kPretrainLead = 32;
constexpr int kPretrainReach = 2 * kSymbolsPerStep + 16 + kChannelTaps;
// A data frame's groups of unknown and known symbols: 150 to 1200 bit/s, and 2400 and 4800.
struct FrameShape {
  int groups, data, probe;
};
constexpr FrameShape kProbe20Frame{12, 20, 20}, kProbe16Frame{10, 32, 16};

}  // namespace

DataDemodulator::DataDemodulator(ModemContext& ctx, RxShared& shared)
    : ctx_(ctx), shared_(shared), decoder_(ctx), steps_(ctx, shared, decoder_), turbo_(ctx.tables), walsh_(ctx.tables), walshFeedback_(ctx.tables) {}

void DataDemodulator::configure(DataRateMode mode) {
  decoder_.configureBuffers(mode);
  decoder_.restart(mode);
  turbo_.configure(mode);
  scramblerIndex_ = 0;
  ctx_.emitStampedText("Demod IDLE State\r\n");
  if (!isValidMode(mode)) return;
  if (!isDataMode(mode)) {
    frameType_ = DataFrameType::None;
    return;
  }
  DemapperKind kind = DemapperKind::Bpsk;
  if (mode <= kMode75Long) {
    frameType_ = DataFrameType::Walsh75;
  } else if (mode <= kMode1200Long) {
    frameType_ = DataFrameType::Probe20;
    if (mode >= kMode1200Short) kind = DemapperKind::Qpsk;
  } else {
    frameType_ = DataFrameType::Probe16;
    kind = DemapperKind::Psk8;
  }
  steps_.setMode(mode, kind);
  if (frameType_ == DataFrameType::Walsh75) return;
  // Known probe symbols of the last two groups of each interleaver block: D1's and D2's
  // 8-symbol unit twice each, then four symbols 0 (unscrambled; the scrambler is applied at use).
  const ModeParams& p = modeParams(mode);
  for (int i = 0; i < 16; ++i) {
    probeTable_[i] = kConstellation[kChannelSymbolUnits[p.d1][i % 8]];
    probeTable_[20 + i] = kConstellation[kChannelSymbolUnits[p.d2][i % 8]];
  }
  for (int i = 16; i < 20; ++i) probeTable_[i] = probeTable_[20 + i] = kConstellation[0];
}

void DataDemodulator::pretrainOnPreamble(const Complex* x, DataRateMode mode, int count) {
  if (!isValidMode(mode) || count < 0 || count >= kPreambleCounts) return;
  const ModemTables& t = ctx_.tables;
  if (useEstimate_) {
    std::array<Complex, EstimateEqualiser::kFrameSymbols> known;
    auto at = std::copy(t.common.begin(), t.common.end(), known.begin());
    at = std::copy(t.modeSymbols[mode].begin(), t.modeSymbols[mode].end(), at);
    at = std::copy(t.countSymbols[count].begin(), t.countSymbols[count].end(), at);
    std::copy(t.finalPart.begin(), t.finalPart.end(), at);
    const Complex* base = shared_.baseband.data();
    const bool inHistory = !std::less<const Complex*>()(x, base) && std::less<const Complex*>()(x, base + kBasebandLength);
    readFloor_ = inHistory ? base : x;
    readCeiling_ = inHistory ? base + kBasebandLength : x + kPretrainReach;
    std::array<Complex, kPretrainLead + kPretrainReach> window;
    copyFloored(x - kPretrainLead, static_cast<int>(window.size()), window.data());
    if (estimate_.start(window.data() + kPretrainLead, known.data())) return;
    useEstimate_ = shared_.estimateEqualised = false;  // no usable estimate: the adaptive DFE takes over
  }
  // Converging: the short memory, as in the first data groups (see LeakSchedule).
  steps_.equaliser().setLeak(LeakSchedule::kShortMemoryLeak);
  for (const Complex& c : t.common) steps_.trainingStep(x, c), x += 2;
  for (const Complex& c : t.modeSymbols[mode]) steps_.trainingStep(x, c), x += 2;
  for (const Complex& c : t.countSymbols[count]) steps_.trainingStep(x, c), x += 2;
  // The final part's errors are the noise before the first data group; the earlier parts'
  // include the equaliser's convergence.
  steps_.restartKnownGroups();
  for (const Complex& c : t.finalPart) steps_.trainingStep(x, c), x += 2;
  steps_.endKnownGroup(false);
}

namespace {

// Samples a frame walk reads from its start: 479 symbol steps plus one 32-sample window; a
// 75 bit/s walk reads 15 blocks of 64 samples through the Walsh window, which starts
// kWalshLead before each block.
constexpr int kFrameSpan = 2 * (kSymbolsPerStep - 1) + 32;
constexpr int kWalshBlocksPerFrame = 15;
constexpr int kWalshBlockSamples = 2 * WalshDecider::kBlockSymbols;
// Samples one Walsh window reads: its offsets plus one block's symbol steps.
constexpr int kWalshWindowReach = kWalshOffsets + kWalshBlockSamples - 2;
constexpr int kWalshFrameSpan = (kWalshBlocksPerFrame - 1) * kWalshBlockSamples + kWalshWindowReach - kWalshLead;
// How far the energy centroid of the equaliser (or of the 75 bit/s profile) may wander from
// where it settled before the window follows by one symbol.
constexpr float kTimingSlack = 2.0f;
// Clock drift is slow (a tenth of a sample per block at 100 ppm) while the centroid of a
// two-path profile swings by the echo delay as the paths fade in turn (a second or so): smooth
// over about ten blocks so that the window follows the clock and not the fading.
constexpr float kTimingSmoothing = 0.1f;
// The smoothing lags a steady drift by nine blocks' worth of it (three samples at 300 ppm, where
// 75 BPS LONG on 5 ms / 5 Hz at 2 dB had bit errors in a message in three): the drift is
// followed too, and the smoothed centroid carried on along it.
constexpr float kTimingDriftGain = 0.005f;
// A 75 bit/s profile whose peak is not well above its mean holds no path (lost, or a path that
// has left the window): its centroid is noise in the middle of the window and must not move it.
constexpr float kMinProfilePeakToMean = 4.0f;
// A block whose known symbols came out this wrong was not equalised: its channel estimate says
// nothing about the timing, and its equaliser state is better restarted.
constexpr float kMaxTimingSignErrors = 0.1f;
// Rounds of deciding a 75 bit/s interleaver block again with the code's values, and the fewest
// code steps a block must hold for them.
constexpr int kWalshIterations = 2;
constexpr int kMinIteratedWalshSteps = 180;

// Where the power of a delay profile sits, in samples: the power-weighted mean position above
// the profile's floor (so that a noise floor does not pull it to the middle); -1 when flat.
float profileCentroid(const float* power, int n) {
  float floor = power[0];
  for (int i = 1; i < n; ++i) floor = std::min(floor, power[i]);
  double total = 0.0, moment = 0.0;
  for (int i = 0; i < n; ++i) {
    const double p = static_cast<double>(power[i]) - floor;
    total += p;
    moment += p * i;
  }
  if (!(total > 0.0) || !std::isfinite(total)) return -1.0f;
  return static_cast<float>(moment / total);
}

}  // namespace

void DataDemodulator::demodulateBlock(const Complex* x) {
  const Complex* base = shared_.baseband.data();
  const bool inHistory = !std::less<const Complex*>()(x, base) && std::less<const Complex*>()(x, base + kBasebandLength);
  if (!inHistory) {
    // A frame handed in on its own: nothing before its start to read, nor beyond its span.
    readFloor_ = x;
    readCeiling_ = x + (frameType_ == DataFrameType::Walsh75 ? kWalshFrameSpan : frameSpan());
    walkFrame(x);
    return;
  }
  readFloor_ = base;
  readCeiling_ = base + kBasebandLength;
  const bool walsh = frameType_ == DataFrameType::Walsh75;
  const int lead = walsh ? kWalshLead : 0;
  int at = static_cast<int>(x - base) + timingShift_;
  if (at + (walsh ? kWalshFrameSpan : frameSpan()) > kBasebandLength) {
    // The frame has drifted past the end of the history: it is walked next block, one block lower.
    timingShift_ -= kBasebandBlock;
    return;
  }
  walkFrame(base + std::max(at, 0));
  if (decoder_.halted()) return;  // the receiver was reset inside the frame
  followTiming();
  at = static_cast<int>(x - base) + timingShift_;
  if (at < 2 + lead) {
    // About to drift off the start of the history: walk the next frame, already complete in
    // the middle block, now, and take frames one block higher from here on.
    timingShift_ += kBasebandBlock;
    walkFrame(base + at + kBasebandBlock);
    followTiming();
  }
}

// A sender's clock a few hundred ppm off moves the channel through the window by a sample or
// two a second. The follower below places the window by the energy centroid of the probes'
// correlations over 32 samples; on a fading two-path channel a path drifting out at one edge
// leaves the other to pull that centroid back to the middle, and at +300 ppm on `poor` it moved
// once in 50 blocks while the channel moved 14 samples (the message was lost when the estimate
// equaliser's own window, which had followed, reached the end of its range). The estimate
// equaliser places its window from its delay profile over 48 samples, which follows the drift:
// the frame pointer follows that window, after the blocks that held lock (through a fade the
// window's range leaves room for 17 s of drift at 300 ppm).
void DataDemodulator::followEstimateWindow() {
  const int drift = estimate_.windowOffset() - estimateHome_;
  const int move = drift / 2 * 2;
  if (move == 0) return;
  timingShift_ += move;
  estimate_.rebase(move);
}

void DataDemodulator::followTiming() {
  if (!blockLocked_) return;
  if (useEstimate_ && frameType_ != DataFrameType::Walsh75) {
    followEstimateWindow();
    return;
  }
  const bool walsh = frameType_ == DataFrameType::Walsh75;
  if (!walsh && frameType_ == DataFrameType::None) return;
  // At 75 bit/s the centroid is taken over the Walsh window's middle 32 offsets: over all 64 it
  // swings with every fade between the paths of a 5 ms echo, and the window walked after it
  // until it lost the message (75 BPS LONG on 5 ms / 1 Hz at 2 dB: 12 of 209 messages lost,
  // against 2 with the middle only).
  std::array<float, kMultipathTaps> power;
  for (int i = 0; i < kMultipathTaps; ++i)
    power[i] = walsh ? shared_.multipathWeights[kWalshLead + i] : std::norm(channelEstimate_[i]);
  if (walsh) {
    float peak = 0.0f, sum = 0.0f;
    for (float p : power) peak = std::max(peak, p), sum += p;
    if (!(peak >= kMinProfilePeakToMean * sum / kMultipathTaps)) return;
  }
  const float c = profileCentroid(power.data(), kMultipathTaps);
  if (c < 0.0f) return;
  if (referenceCentroid_ < 0.0f) {
    referenceCentroid_ = smoothedCentroid_ = c;
    centroidDrift_ = 0.0f;
    return;
  }
  const float error = c - smoothedCentroid_;
  smoothedCentroid_ += kTimingSmoothing * error + centroidDrift_;
  centroidDrift_ += kTimingDriftGain * error;
  int move = 0;
  if (smoothedCentroid_ - referenceCentroid_ >= kTimingSlack) move = 2;
  if (smoothedCentroid_ - referenceCentroid_ <= -kTimingSlack) move = -2;
  if (move == 0) return;
  timingShift_ += move;
  smoothedCentroid_ -= static_cast<float>(move);
  if (walsh) {
    auto& w = shared_.multipathWeights;
    const std::array<float, kWalshOffsets> old = w;
    for (int i = 0; i < kWalshOffsets; ++i) {
      const int from = i + move;
      w[i] = (from >= 0 && from < kWalshOffsets) ? old[from] : 0.0f;
    }
    walshSoft_.shift(move);
  } else {
    steps_.equaliser().shiftForwardTaps(move);
    estimate_.shiftWindow(move);
  }
}

void DataDemodulator::walkFrame(const Complex* x) {
  const int kse0 = shared_.knownSignErrors, ks0 = shared_.knownSymbols;
  channelEstimate_.fill(Complex(0.0f, 0.0f));
  switch (frameType_) {
    case DataFrameType::Probe20:
      useEstimate_ ? walkEstimatedFrame(x, kProbe20Frame.groups, kProbe20Frame.data, kProbe20Frame.probe)
                   : walkProbeFrame(x, kProbe20Frame.groups, kProbe20Frame.data, kProbe20Frame.probe);
      break;
    case DataFrameType::Probe16:
      useEstimate_ ? walkEstimatedFrame(x, kProbe16Frame.groups, kProbe16Frame.data, kProbe16Frame.probe)
                   : walkProbeFrame(x, kProbe16Frame.groups, kProbe16Frame.data, kProbe16Frame.probe);
      break;
    case DataFrameType::Walsh75: walkWalshFrame(x); break;
    case DataFrameType::None: break;
  }
  // Once a block's soft values are all in, and before they are decoded: the turbo iterations
  // (75 bit/s: the block decoded once), and how well the block holds together as a codeword.
  if (frameType_ != DataFrameType::None) {
    const bool walsh = frameType_ == DataFrameType::Walsh75;
    if (!useEstimate_ || walsh) turbo_.dropFrames();
    Deinterleaver& block = decoder_.writeBuffer();
    if (block.full()) {
      if (walsh) decideWalshBlock(block);
      turbo_.iterate(block, useEstimate_ && !walsh ? ctx_.options.turboIterations.load() : 0);
      shared_.decoderAgreement = turbo_.lastAgreement();
      ++shared_.turboBlocks;
      shared_.turboIterations += turbo_.lastIterations();
    }
  }
  const int signErrors = shared_.knownSignErrors - kse0, knownSymbols = shared_.knownSymbols - ks0;
  blockLocked_ = static_cast<float>(signErrors) <= kMaxTimingSignErrors * static_cast<float>(knownSymbols);
  // A restart of the factorisation every block is a fresh start that a clean fading channel
  // needs (carried over, 2400 BPS SHORT on `poor` at 25 dB had 2.4 times the bit errors); on a
  // noisy channel, where the leak schedule has chosen the long memory, it only throws the noise
  // averaging away: carried over, 2400 BPS LONG on white noise at 10 dB had 18 bit errors in
  // 2 Mbit instead of 102, and 600 BPS LONG on `poor` at 7 dB 9 instead of 36. A block that lost
  // lock always restarts.
  Equaliser& eq = steps_.equaliser();
  const bool carryOver = blockLocked_ && eq.leak() < LeakSchedule::kCarryOverBelow;
  if (!carryOver || eq.factorisationDiverging()) eq.resetRlsState();
  if (decoder_.endBlock()) shared_.carrierDetectDue = true;
}

void DataDemodulator::walkProbeFrame(const Complex* x, int groups, int dataSymbols, int probeSymbols) {
  const ModemTables& t = ctx_.tables;
  steps_.beginFrame();
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < dataSymbols; ++i) {
      steps_.equaliserStep(x, t.scrambler[scramblerIndex_]);
      advance(x);
    }
    probeGroup(x, probeSymbols, dataSymbols + probeSymbols);
  }
  steps_.endFrame();
}

void DataDemodulator::probeGroup(const Complex*& x, int probeSymbols, int groupSymbols) {
  const ModemTables& t = ctx_.tables;
  ++miniFrameCounter_;
  const int perBlock = decoder_.miniFramesPerBlock();
  int offset = -1;
  if (miniFrameCounter_ == perBlock - 1) {
    offset = 0;  // D1
  } else if (miniFrameCounter_ == perBlock) {
    offset = 20;  // D2
    miniFrameCounter_ = 0;
  }
  // Outputs against their known symbols, summed over the group: the carrier tracker's error.
  Complex agreement(0.0f, 0.0f);
  if (offset >= 0) {
    for (int i = 0; i < probeSymbols; ++i) {
      const Complex known = probeTable_[offset + i];
      agreement += steps_.scrambledTrainingStep(x, known, t.scrambler[scramblerIndex_]) * std::conj(known);
      addToChannelEstimate(x, known * t.scrambler[scramblerIndex_]);
      advance(x);
    }
    steps_.carrier().correct(agreement, probeSymbols, groupSymbols);
    steps_.endKnownGroup(true);
    return;
  }
  bool allGood = true;
  for (int i = 0; i < probeSymbols; ++i) {
    const Complex q = steps_.scrambledTrainingStep(x, kConstellation[0], t.scrambler[scramblerIndex_]);
    addToChannelEstimate(x, t.scrambler[scramblerIndex_]);
    agreement += q;
    if (!isGoodProbe(q)) allGood = false;
    advance(x);
  }
  steps_.carrier().correct(agreement, probeSymbols, groupSymbols);
  steps_.endKnownGroup(true);
  shared_.probeFailRun = allGood ? 0 : shared_.probeFailRun + 1;
  ctx_.emitValue(EV_PROBE_FAILS, static_cast<float>(shared_.probeFailRun));
}

int DataDemodulator::frameSpan() const {
  if (!useEstimate_) return kFrameSpan;
  return std::max(kFrameSpan, estimate_.windowOffset() + 2 * (kSymbolsPerStep + kChannelSpan));
}

void DataDemodulator::copyFloored(const Complex* from, int count, Complex* to) const {
  std::less<const Complex*> before;
  for (int i = 0; i < count; ++i)
    to[i] = before(from + i, readFloor_) || !before(from + i, readCeiling_) ? Complex(0.0f, 0.0f) : from[i];
}

int DataDemodulator::nextProbeOffset() {
  ++miniFrameCounter_;
  const int perBlock = decoder_.miniFramesPerBlock();
  if (miniFrameCounter_ == perBlock - 1) return 0;  // D1
  if (miniFrameCounter_ == perBlock) {
    miniFrameCounter_ = 0;
    return 20;  // D2
  }
  return -1;
}

void DataDemodulator::walkEstimatedFrame(const Complex* x, int groups, int dataSymbols, int probeSymbols) {
  const ModemTables& t = ctx_.tables;
  const int n = groups * (dataSymbols + probeSymbols);
  std::array<EstimateEqualiser::Symbol, EstimateEqualiser::kFrameSymbols> symbols;
  std::array<int, 12> probeOffsets{};
  const int firstScrambler = scramblerIndex_;
  const Complex* at = x;
  int k = 0;
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < dataSymbols; ++i, ++k) {
      symbols[k] = {false, t.scrambler[scramblerIndex_]};
      advance(at);
    }
    probeOffsets[g] = nextProbeOffset();
    for (int i = 0; i < probeSymbols; ++i, ++k) {
      const Complex known = probeOffsets[g] >= 0 ? probeTable_[probeOffsets[g] + i] : kConstellation[0];
      symbols[k] = {true, known * t.scrambler[scramblerIndex_]};
      addToChannelEstimate(at, symbols[k].value);
      advance(at);
    }
  }
  // With a window's length either side, where the equaliser looks for a path outside its window.
  std::array<Complex, 2 * (EstimateEqualiser::kFrameSymbols + kChannelSpan) + 2 * kChannelTaps> wide;
  copyFloored(x + estimate_.windowOffset() - kChannelTaps, 2 * (n + kChannelSpan) + 2 * kChannelTaps, wide.data());
  const Complex* samples = wide.data() + kChannelTaps;
  std::array<EstimateEqualiser::Output, EstimateEqualiser::kFrameSymbols> out;
  EstimateFrame* record = ctx_.options.turboIterations.load() > 0 ? turbo_.record() : nullptr;
  if (!record) turbo_.dropFrames();
  estimate_.walk(samples, symbols.data(), groups, dataSymbols, probeSymbols, steps_.demapperKind(), out.data(), record,
                 true);
  const bool uncoded = steps_.mode() == kMode4800Uncoded;
  putEstimatedSymbols(out.data(), groups, dataSymbols, probeSymbols, probeOffsets.data(), firstScrambler, !uncoded);
  if (!uncoded) return;
  // The frame before goes out now, from its second walk; this one is held for its own.
  if (estimate_.secondWalk(out.data())) putUncodedBits(out.data(), groups, dataSymbols, probeSymbols, heldScrambler_);
  heldScrambler_ = firstScrambler;
}

void DataDemodulator::drainDecoder() {
  std::array<EstimateEqualiser::Output, EstimateEqualiser::kFrameSymbols> out;
  if (useEstimate_ && frameType_ == DataFrameType::Probe16 && estimate_.releaseHeld(out.data()))
    putUncodedBits(out.data(), kProbe16Frame.groups, kProbe16Frame.data, kProbe16Frame.probe, heldScrambler_);
  decoder_.drain();
}

void DataDemodulator::putUncodedBits(const EstimateEqualiser::Output* out, int groups, int dataSymbols,
                                     int probeSymbols, int firstScrambler) {
  const ModemTables& t = ctx_.tables;
  const DemapperKind kind = steps_.demapperKind();
  int scrambler = firstScrambler, k = 0;
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < dataSymbols; ++i, ++k) {
      const float gain = out[k].gain > 0.0f ? out[k].gain : 1.0f;
      const SymbolDecision d = demap(kind, kDecidedScale * out[k].y / gain, t.scrambler[scrambler]);
      scrambler = (scrambler + 1) % kDataScramblerLength;
      for (int b = 2; b >= 0; --b) decoder_.putUncodedBit((d.value >> b) & 1);
    }
    k += probeSymbols;
    scrambler = (scrambler + probeSymbols) % kDataScramblerLength;
  }
}

// What the adaptive DFE's steps give the rest of the receiver, from the frame's outputs in time
// order: soft bits (scaled by each symbol's own equaliser error), the known-symbol counters,
// the SNR figure, the constellation display and the probe failure events.
void DataDemodulator::putEstimatedSymbols(const EstimateEqualiser::Output* out, int groups, int dataSymbols,
                                          int probeSymbols, const int* probeOffsets, int firstScrambler, bool bits) {
  const ModemTables& t = ctx_.tables;
  const RxOptions& o = ctx_.options;
  const DemapperKind kind = steps_.demapperKind();
  const DataRateMode mode = steps_.mode();
  const bool raw = (o.optE.load() || o.optB.load()) && mode >= kMode150Short && mode <= kMode4800Uncoded;
  int scrambler = firstScrambler, k = 0;
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < dataSymbols; ++i, ++k) {
      const Complex s = t.scrambler[scrambler];
      scrambler = (scrambler + 1) % kDataScramblerLength;
      const float gain = out[k].gain > 0.0f ? out[k].gain : 1.0f;
      const Complex y = kDecidedScale * out[k].y / gain;
      const SymbolDecision d = demap(kind, y, s);
      const bool rawOn8psk = kind != DemapperKind::Psk8 && o.opt8psk.load();
      shared_.display1.push(125.0f * (rawOn8psk ? y : d.v));
      shared_.display2.push(125.0f * kDecidedScale * kConstellation[d.point]);
      if (raw && o.optK.load()) shared_.display2.push(125.0f * y);
      shared_.snr.add(d.e, d.r, false);
      if (mode == kMode4800Uncoded) {
        if (bits)
          for (int b = 2; b >= 0; --b) decoder_.putUncodedBit((d.value >> b) & 1);
        continue;
      }
      float soft[3];
      const int bits = softValues(kind, d, gain / out[k].mse, soft);
      for (int b = 0; b < bits; ++b) decoder_.writeSoft(soft[b]);
    }
    bool allGood = true;
    for (int i = 0; i < probeSymbols; ++i, ++k) {
      const Complex s = t.scrambler[scrambler];
      scrambler = (scrambler + 1) % kDataScramblerLength;
      const Complex known = probeOffsets[g] >= 0 ? probeTable_[probeOffsets[g] + i] : kConstellation[0];
      const float gain = out[k].gain > 0.0f ? out[k].gain : 1.0f;
      const Complex y = kKnownScale * out[k].y / gain;
      const Complex r = kKnownScale * known * s;
      // Judged on the output whose estimate had not seen the probes (see Output::check): wrong
      // unless it lies within 90 degrees of the known point (nothing at all, as from silence,
      // is wrong too).
      const float checkGain = out[k].checkGain > 0.0f ? out[k].checkGain : 1.0f;
      const Complex check = kKnownScale * out[k].check / checkGain;
      if (!((check * std::conj(r)).real() > 0.0f)) ++shared_.knownSignErrors;
      ++shared_.knownSymbols;
      shared_.snr.add(r - y, r, true);
      if (raw && !o.optK.load()) shared_.display2.push(125.0f * y);
      if (!isGoodProbe(check * std::conj(s))) allGood = false;
    }
    if (probeOffsets[g] >= 0) continue;
    shared_.probeFailRun = allGood ? 0 : shared_.probeFailRun + 1;
    ctx_.emitValue(EV_PROBE_FAILS, static_cast<float>(shared_.probeFailRun));
  }
}

void DataDemodulator::walkWalshFrame(const Complex* x) {
  const Complex* frame = x;
  std::array<Complex, EstimateEqualiser::kFrameSymbols> decided;
  const int perBlock = decoder_.miniFramesPerBlock();
  for (int b = 0; b < kWalshBlocksPerFrame; ++b) {
    bool exceptional = false;
    if (++miniFrameCounter_ == perBlock) {
      exceptional = true;
      miniFrameCounter_ = 0;
    }
    shared_.display1.push(100.0f * x[0]);
    const Complex* window = x - kWalshLead;
    // The first frames of a reception may start closer than kWalshLead to the oldest sample
    // kept: the window's part before it reads as silence.
    std::array<Complex, kWalshWindowReach> padded;
    if (std::less<const Complex*>()(window, readFloor_)) {
      for (int k = 0; k < static_cast<int>(padded.size()); ++k)
        padded[k] = std::less<const Complex*>()(window + k, readFloor_) ? Complex(0.0f, 0.0f) : window[k];
      window = padded.data();
    }
    const WalshDecision d = walsh_.decide(window, scramblerIndex_, exceptional, shared_.multipathWeights);
    shared_.snr.addWalsh(d.middleScores, d.pattern);
    const auto& pattern = (exceptional ? ctx_.tables.walshExceptional : ctx_.tables.walshNormal)[d.pattern];
    for (int i = 0; i < WalshDecider::kBlockSymbols; ++i)
      decided[b * WalshDecider::kBlockSymbols + i] = pattern[i] * ctx_.tables.scrambler[(scramblerIndex_ + i) % kDataScramblerLength];
    walshSoft_.add(d.correlations, d.turn);
    decoder_.writeSoft(d.soft[0]);
    decoder_.writeSoft(d.soft[1]);
    scramblerIndex_ = (scramblerIndex_ + 32) % kDataScramblerLength;
    x += kWalshBlockSamples;
  }
  fitDecidedWalsh(frame, decided.data());
}

// The square-law values written as the frames came in are replaced, once the interleaver block
// is whole, by the reference's; where it has none (silence, or a block not walked whole), they
// stand. A long block is then decided again with the code's values of each Walsh block's bits
// as the patterns' priors (75 BPS LONG on white noise at -12 dB: 46 bit errors in the messages
// caught, 6 after two rounds); over a short block's 45 steps, whose ends the code does not
// know, they added errors on 5 ms / 5 Hz.
void DataDemodulator::decideWalshBlock(Deinterleaver& block) {
  const int cells = block.size();
  if (walshSoft_.held() * 2 == cells) {
    walshValues_.resize(cells);
    walshCells_.resize(cells);
    if (walshSoft_.decide(walshValues_.data())) {
      walshPriors_.resize(cells);
      const int iterations = cells / 2 >= kMinIteratedWalshSteps ? kWalshIterations : 0;
      for (int i = 0; i < iterations; ++i) {
        walshFeedback_.extrinsic(block, walshValues_.data(), walshPriors_.data());
        walshSoft_.decide(walshValues_.data(), walshPriors_.data());
      }
      block.writeCells(walshCells_.data());
      for (int i = 0; i < cells; ++i) block.at(walshCells_[i]) = walshValues_[i];
    }
  }
  walshSoft_.endBlock();
}

// The frame's symbol samples on the strongest path of the profile, against the symbols decided.
void DataDemodulator::fitDecidedWalsh(const Complex* frame, const Complex* decided) {
  constexpr int kSymbols = kWalshBlocksPerFrame * WalshDecider::kBlockSymbols;
  constexpr int kFitPieces = 4;
  const auto& w = shared_.multipathWeights;
  const int path = static_cast<int>(std::max_element(w.begin(), w.end()) - w.begin());
  std::array<Complex, 2 * kSymbols> samples;
  copyFloored(frame - kWalshLead + path, 2 * kSymbols, samples.data());
  std::array<Complex, kSymbols> y;
  for (int i = 0; i < kSymbols; ++i) y[i] = samples[2 * i];
  shared_.snr.fit.add(walshFit_.fit(y.data(), decided, kSymbols, kFitPieces));
}

}  // namespace rqvel
