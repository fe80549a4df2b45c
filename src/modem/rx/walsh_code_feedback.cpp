#include "walsh_code_feedback.h"

#include <algorithm>

#include "turbo_loop.h"

namespace rqvel {
namespace {

// The longest 75 bit/s interleaver block (75 BPS LONG).
constexpr int kMaxCells = 720;

}  // namespace

WalshCodeFeedback::WalshCodeFeedback(const ModemTables& tables)
    : siso_(tables, kMaxCells / 2),
      writeCells_(kMaxCells),
      readCells_(kMaxCells),
      writeIndex_(Deinterleaver::kMaxRows * Deinterleaver::kMaxColumns),
      g1_(kMaxCells / 2),
      g2_(kMaxCells / 2),
      ext1_(kMaxCells / 2),
      ext2_(kMaxCells / 2) {}

void WalshCodeFeedback::extrinsic(const Deinterleaver& block, const float* values, float* out) {
  const int cells = block.size();
  if (cells <= 0 || cells > kMaxCells || cells % 2 != 0) {
    for (int i = 0; i < std::max(cells, 0); ++i) out[i] = 0.0f;
    return;
  }
  if (cells != cells_) {
    cells_ = cells;
    block.writeCells(writeCells_.data());
    block.readCells(readCells_.data());
    for (int i = 0; i < cells; ++i) writeIndex_[writeCells_[i]] = i;
  }
  const int steps = cells / 2;
  for (int t = 0; t < steps; ++t) {
    g1_[t] = TurboLoop::kSoftToLlr * values[writeIndex_[readCells_[2 * t]]];
    g2_[t] = TurboLoop::kSoftToLlr * values[writeIndex_[readCells_[2 * t + 1]]];
  }
  siso_.decode(g1_.data(), g2_.data(), steps, SisoDecoder::anyState(), ext1_.data(), ext2_.data(), nullptr, nullptr);
  for (int t = 0; t < steps; ++t) {
    out[writeIndex_[readCells_[2 * t]]] = ext1_[t];
    out[writeIndex_[readCells_[2 * t + 1]]] = ext2_[t];
  }
}

}  // namespace rqvel
