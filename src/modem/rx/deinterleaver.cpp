/*
 * Fills a matrix with soft values along wrapped diagonals and empties it column by column in
 * stepped row order; with a zero row step both directions go plainly down the columns. On the
 * diagonal path writing and reading share one position, which is back at (0, 0) only after a whole
 * block. A block must therefore be filled completely before reading starts and emptied completely
 * before the next write.
 */
#include "deinterleaver.h"

#include "../mode_table.h"

namespace rqvel {

void Deinterleaver::configure(DataRateMode mode) {
  rowPos_ = colPos_ = colStart_ = fill_ = plainRow_ = plainCol_ = 0;
  if (isDataMode(mode)) {
    const ModeParams& p = modeParams(mode);
    mode_ = mode;
    rows_ = p.rows;
    cols_ = p.columns;
    rowStep_ = p.rowIncrement;
    // The decrement is stored as its positive complement, so the modulo in write() never sees a
    // negative column.
    colStep_ = p.rowIncrement ? p.columns - p.columnDecrement : 0;
    size_ = rows_ * cols_;
    miniFramesPerBlock_ = p.framesPerBlock;
  }
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) cell(r, c) = 0.0f;
}

void Deinterleaver::write(float value) {
  if (size_ == 0) return;
  // A full buffer takes no more: an extra value would overwrite one not yet read.
  if (fill_ >= size_) return;
  cell(rowPos_, colPos_) = value;
  rowPos_ = (rowPos_ + 1) % rows_;
  if (rowStep_ != 0) {
    colPos_ = (colPos_ + colStep_) % cols_;
    if (rowPos_ == 0) {
      colStart_ = (colStart_ + 1) % cols_;
      colPos_ = colStart_;
    }
  } else if (rowPos_ == 0) {
    colPos_ = (colPos_ + 1) % cols_;
  }
  ++fill_;
}

float Deinterleaver::read() {
  if (size_ == 0 || fill_ <= 0) return 0.0f;
  float value;
  if (rowStep_ != 0) {
    value = cell(rowPos_, colPos_);
    // Reaches each row once per column only while the step and the row count share no factor.
    rowPos_ = (rowPos_ + rowStep_) % rows_;
    if (rowPos_ == 0) colPos_ = (colPos_ + 1) % cols_;
  } else {
    value = cell(plainRow_, plainCol_);
    plainRow_ = (plainRow_ + 1) % rows_;
    if (plainRow_ == 0) plainCol_ = (plainCol_ + 1) % cols_;
  }
  --fill_;
  return value;
}

}  // namespace rqvel
