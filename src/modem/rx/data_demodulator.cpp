#include "data_demodulator.h"

#include "../mode_table.h"

namespace rqvel {

DataDemodulator::DataDemodulator(ModemContext& ctx, RxShared& shared)
    : ctx_(ctx), shared_(shared), decoder_(ctx), steps_(ctx, shared, decoder_), walsh_(ctx.tables) {}

void DataDemodulator::configure(DataRateMode mode) {
  decoder_.configureBuffers(mode);
  decoder_.restart(mode);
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
  for (const Complex& c : t.common) steps_.trainingStep(x, c), x += 2;
  for (const Complex& c : t.modeSymbols[mode]) steps_.trainingStep(x, c), x += 2;
  for (const Complex& c : t.countSymbols[count]) steps_.trainingStep(x, c), x += 2;
  for (const Complex& c : t.finalPart) steps_.trainingStep(x, c), x += 2;
}

void DataDemodulator::demodulateBlock(const Complex* x) {
  switch (frameType_) {
    case DataFrameType::Probe20: walkProbeFrame(x, 12, 20, 20); break;
    case DataFrameType::Probe16: walkProbeFrame(x, 10, 32, 16); break;
    case DataFrameType::Walsh75: walkWalshFrame(x); break;
    case DataFrameType::None: break;
  }
  steps_.equaliser().resetRlsState();
  if (decoder_.endBlock()) shared_.carrierDetectDue = true;
}

void DataDemodulator::walkProbeFrame(const Complex* x, int groups, int dataSymbols, int probeSymbols) {
  const ModemTables& t = ctx_.tables;
  for (int g = 0; g < groups; ++g) {
    for (int i = 0; i < dataSymbols; ++i) {
      steps_.equaliserStep(x, t.scrambler[scramblerIndex_]);
      advance(x);
    }
    probeGroup(x, probeSymbols);
  }
}

void DataDemodulator::probeGroup(const Complex*& x, int probeSymbols) {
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
  if (offset >= 0) {
    for (int i = 0; i < probeSymbols; ++i) {
      steps_.scrambledTrainingStep(x, probeTable_[offset + i], t.scrambler[scramblerIndex_]);
      advance(x);
    }
    return;
  }
  bool allGood = true;
  for (int i = 0; i < probeSymbols; ++i) {
    const Complex q = steps_.scrambledTrainingStep(x, kConstellation[0], t.scrambler[scramblerIndex_]);
    if (!isGoodProbe(q)) allGood = false;
    advance(x);
  }
  shared_.probeFailRun = allGood ? 0 : shared_.probeFailRun + 1;
  ctx_.emitValue(EV_PROBE_FAILS, static_cast<float>(shared_.probeFailRun));
}

void DataDemodulator::walkWalshFrame(const Complex* x) {
  const int perBlock = decoder_.miniFramesPerBlock();
  for (int b = 0; b < 15; ++b) {
    bool exceptional = false;
    if (++miniFrameCounter_ == perBlock) {
      exceptional = true;
      miniFrameCounter_ = 0;
    }
    shared_.display1.push(100.0f * x[0]);
    const WalshDecision d = walsh_.decide(x, scramblerIndex_, exceptional, shared_.multipathWeights);
    decoder_.writeSoft(d.soft[0]);
    decoder_.writeSoft(d.soft[1]);
    scramblerIndex_ = (scramblerIndex_ + 32) % kDataScramblerLength;
    x += 64;
  }
}

}  // namespace rqvel
