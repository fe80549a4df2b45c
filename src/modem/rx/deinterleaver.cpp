#include "deinterleaver.h"

#include "../mode_table.h"

namespace rqvel {

void Deinterleaver::configure(DataRateMode mode) {
  writeAt_ = {};
  readAt_ = {};
  fill_ = 0;
  if (isDataMode(mode)) {
    const ModeParams& p = modeParams(mode);
    mode_ = mode;
    rows_ = p.rows;
    cols_ = p.columns;
    rowStep_ = p.rowIncrement;
    colStep_ = p.rowIncrement ? p.columns - p.columnDecrement : 0;
    size_ = rows_ * cols_;
    miniFramesPerBlock_ = p.framesPerBlock;
  }
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) cell(r, c) = 0.0f;
}

int Deinterleaver::nextWrite(WritePosition& p) const {
  const int at = p.row * kMaxColumns + p.col;
  p.row = (p.row + 1) % rows_;
  if (rowStep_ != 0) {
    p.col = (p.col + colStep_) % cols_;
    if (p.row == 0) {
      p.colStart = (p.colStart + 1) % cols_;
      p.col = p.colStart;
    }
  } else if (p.row == 0) {
    p.col = (p.col + 1) % cols_;
  }
  return at;
}

int Deinterleaver::nextRead(ReadPosition& p) const {
  const int at = p.row * kMaxColumns + p.col;
  if (rowStep_ != 0) {
    p.row = (p.row + rowStep_) % rows_;
    if (p.row == 0) p.col = (p.col + 1) % cols_;
  } else {
    p.row = (p.row + 1) % rows_;
    if (p.row == 0) p.col = (p.col + 1) % cols_;
  }
  return at;
}

void Deinterleaver::write(float value) {
  if (size_ == 0) return;
  // A full buffer takes no more: an extra value would overwrite one not yet read.
  if (fill_ >= size_) return;
  matrix_[nextWrite(writeAt_)] = value;
  ++fill_;
}

float Deinterleaver::read() {
  if (size_ == 0 || fill_ <= 0) return 0.0f;
  const float value = matrix_[nextRead(readAt_)];
  --fill_;
  return value;
}

void Deinterleaver::writeCells(int* cells) const {
  WritePosition p;
  for (int i = 0; i < size_; ++i) cells[i] = nextWrite(p);
}

void Deinterleaver::readCells(int* cells) const {
  ReadPosition p;
  for (int i = 0; i < size_; ++i) cells[i] = nextRead(p);
}

}  // namespace rqvel
