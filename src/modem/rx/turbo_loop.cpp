#include "turbo_loop.h"

#include <algorithm>
#include <cmath>

#include "../mode_table.h"

namespace rqvel {
namespace {

// An iteration is not worth its time once every input bit of the block is this sure (e^-12:
// below one error in 10^5 bits each).
constexpr float kSure = 12.0f;
// The block's last input bits are unsure however clean the channel, until the next block
// brings the code bits that follow them: they do not count towards "sure".
constexpr int kUnsureTail = 32;
constexpr int kMaxFramesPerBlock = 24;
constexpr int kMaxCells = Deinterleaver::kMaxRows * Deinterleaver::kMaxColumns;

}  // namespace

TurboLoop::TurboLoop(const ModemTables& tables)
    : siso_(tables, kMaxCells / 2),
      frames_(kMaxFramesPerBlock),
      writeCells_(kMaxCells),
      readCells_(kMaxCells),
      channel_(kMaxCells),
      prior_(kMaxCells),
      posterior_(kMaxCells),
      g1_(kMaxCells / 2),
      g2_(kMaxCells / 2),
      ext1_(kMaxCells / 2),
      ext2_(kMaxCells / 2),
      app_(kMaxCells / 2),
      framePrior_(3 * EstimateFrame::kSymbols),
      framePosterior_(3 * EstimateFrame::kSymbols),
      frameValues_(3 * EstimateFrame::kSymbols) {}

void TurboLoop::configure(DataRateMode mode) {
  frameCount_ = 0;
  usable_ = true;
  haveTail_ = false;
  cells_ = 0;
  start_ = SisoDecoder::knownStart();
  // The coded modes: 75 to 2400 bit/s (4800 has no code); 75 bit/s has no equaliser to walk
  // its frames again, so its blocks are only decoded (for the decoder's agreement).
  coded_ = mode >= kMode75Short && mode <= kMode2400Voice;
  framesPerBlock_ = 0;
  if (!coded_) return;
  const ModeParams& p = modeParams(mode);
  valuesPerBit_ = 2 * p.repeat;
  if (p.dataSymbols == 0) return;
  const int groups = EstimateFrame::kSymbols / (p.dataSymbols + p.probeSymbols);
  const int bitsPerFrame = groups * p.dataSymbols * p.bitsPerSymbol;
  framesPerBlock_ = std::min(kMaxFramesPerBlock, p.rows * p.columns / bitsPerFrame);
}

EstimateFrame* TurboLoop::record() {
  if (!coded_ || frameCount_ >= framesPerBlock_) return nullptr;
  return &frames_[frameCount_++];
}

float TurboLoop::decode(SisoDecoder::StateMetrics* end) {
  const int per = valuesPerBit_;
  for (int t = 0; t < steps_; ++t) {
    float a = 0.0f, b = 0.0f;
    for (int c = 0; c < per; c += 2) {
      a += channel_[readCells_[t * per + c]];
      b += channel_[readCells_[t * per + c + 1]];
    }
    g1_[t] = a, g2_[t] = b;
  }
  siso_.decode(g1_.data(), g2_.data(), steps_, start_, ext1_.data(), ext2_.data(), app_.data(), end);
  // A repeated code bit's copies each hear the code and the other copies.
  float least = 1e30f;
  for (int t = 0; t < steps_; ++t) {
    for (int c = 0; c < per; ++c) {
      const int cell = readCells_[t * per + c];
      const float total = (c & 1) ? g2_[t] : g1_[t];
      const float ext = (c & 1) ? ext2_[t] : ext1_[t];
      prior_[cell] = ext + total - channel_[cell];
      posterior_[cell] = ext + total;
    }
    if (t < steps_ - kUnsureTail) least = std::min(least, std::abs(app_[t]));
  }
  return least;
}

// The correlation of each code bit's channel value with what the code and the rest of the block
// say of it (its extrinsic value): about 0 when the block holds noise, however the decoder
// decides it, and well above when the code holds the values together.
float TurboLoop::agreement() const {
  double cross = 0.0, channel = 0.0, code = 0.0;
  for (int t = 0; t < steps_; ++t) {
    cross += static_cast<double>(g1_[t]) * ext1_[t] + static_cast<double>(g2_[t]) * ext2_[t];
    channel += static_cast<double>(g1_[t]) * g1_[t] + static_cast<double>(g2_[t]) * g2_[t];
    code += static_cast<double>(ext1_[t]) * ext1_[t] + static_cast<double>(ext2_[t]) * ext2_[t];
  }
  const double scale = std::sqrt(channel * code);
  return scale > 0.0 ? static_cast<float>(cross / scale) : 0.0f;
}

void TurboLoop::walkFrames() {
  std::array<Complex, kChannelSpan> beforeMean, afterMean, tailMean;
  std::array<float, kChannelSpan> beforeDoubt, afterDoubt, tailDoubt;
  int first = 0;  // the frame's first value in writing order
  for (int f = 0; f < frameCount_; ++f) {
    const EstimateFrame& frame = frames_[f];
    const int values = frame.dataBits();
    for (int i = 0; i < values; ++i) {
      framePrior_[i] = prior_[writeCells_[first + i]];
      framePosterior_[i] = posterior_[writeCells_[first + i]];
    }
    if (f > 0) {
      beforeMean = tailMean, beforeDoubt = tailDoubt;
    } else if (haveTail_) {
      beforeMean = tailMean_, beforeDoubt = tailDoubt_;
    } else {
      for (int j = 0; j < kChannelSpan; ++j)
        beforeMean[j] = frame.before[j], beforeDoubt[j] = std::max(0.0f, 1.0f - std::norm(frame.before[j]));
    }
    // What the decoder says of the next frame's first symbols (the next block's are unknown).
    afterMean.fill(Complex(0.0f, 0.0f));
    afterDoubt.fill(1.0f);
    if (f + 1 < frameCount_) {
      const EstimateFrame& next = frames_[f + 1];
      const int bits = bitsPerSymbol(next.kind);
      for (int k = 0, d = 0; k < kChannelSpan; ++k) {
        if (next.known[k]) {
          afterMean[k] = next.value[k], afterDoubt[k] = 0.0f;
          continue;
        }
        float llr[3];
        for (int i = 0; i < bits; ++i) llr[i] = prior_[writeCells_[first + values + bits * d + i]];
        TurboEqualiser::expectSymbol(next.kind, next.value[k], llr, afterMean[k], afterDoubt[k]);
        ++d;
      }
    }
    equaliser_.walk(frame, framePrior_.data(), framePosterior_.data(), beforeMean.data(), beforeDoubt.data(),
                    afterMean.data(), afterDoubt.data(), frameValues_.data(), tailMean.data(), tailDoubt.data());
    for (int i = 0; i < values; ++i) channel_[writeCells_[first + i]] = frameValues_[i];
    first += values;
  }
  tailMean_ = tailMean, tailDoubt_ = tailDoubt;
}

void TurboLoop::iterate(Deinterleaver& block, int iterations) {
  if (!coded_ || !block.full()) return;
  if (cells_ != block.size()) {
    cells_ = block.size();
    block.writeCells(writeCells_.data());
    block.readCells(readCells_.data());
    steps_ = cells_ / valuesPerBit_;
  }
  for (int i = 0; i < cells_; ++i) channel_[writeCells_[i]] = kSoftToLlr * block.at(writeCells_[i]);
  SisoDecoder::StateMetrics end;
  float least = decode(&end);
  lastAgreement_ = agreement();
  int done = 0;
  const bool walkable = usable_ && framesPerBlock_ > 0 && frameCount_ == framesPerBlock_;
  while (walkable && done < iterations && least < kSure) {
    walkFrames();
    least = decode(&end);
    ++done;
  }
  haveTail_ = done > 0;
  if (done > 0)
    for (int i = 0; i < cells_; ++i) block.at(writeCells_[i]) = channel_[writeCells_[i]] / kSoftToLlr;
  start_ = end;
  lastIterations_ = done;
  lastLeastSure_ = least;
  frameCount_ = 0;
  usable_ = true;
}

}  // namespace rqvel
