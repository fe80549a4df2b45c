// Receive block de-interleaver: soft values are written in the transmitter's fetch order and
// read back in its load order, which undoes TxInterleaver for the configured mode.
//
// Interface: configure(mode) once per reception (also zeroes the used cells), write() each
// soft value as it is demodulated, read() them back once the buffer is full. The turbo
// iterations reach the cells directly: writeCells()/readCells() list them in either order.
#pragma once

#include <vector>

#include "../modem_types.h"

namespace rqvel {

class Deinterleaver {
 public:
  static constexpr int kMaxRows = 40;
  static constexpr int kMaxColumns = 576;

  Deinterleaver() : matrix_(kMaxRows * kMaxColumns, 0.0f) {}

  // A mode outside 0..13 leaves the dimensions as they were (the positions still restart).
  void configure(DataRateMode mode);
  void write(float value);
  float read();

  // The cell each of the size() writes (or reads) of a block goes to, in order.
  void writeCells(int* cells) const;
  void readCells(int* cells) const;
  float& at(int cell) { return matrix_[cell]; }

  bool full() const { return fill_ == size_; }
  int fill() const { return fill_; }
  int size() const { return size_; }
  int rows() const { return rows_; }
  int columns() const { return cols_; }
  int rowStep() const { return rowStep_; }
  int columnStep() const { return colStep_; }
  DataRateMode mode() const { return mode_; }
  // Data groups (75 bit/s: Walsh groups) per interleaver block of the configured mode.
  int miniFramesPerBlock() const { return miniFramesPerBlock_; }

 private:
  float& cell(int r, int c) { return matrix_[r * kMaxColumns + c]; }
  // Where the writes and the reads stand; each step returns the cell and moves on.
  struct WritePosition {
    int row = 0, col = 0, colStart = 0;
  };
  struct ReadPosition {
    int row = 0, col = 0;
  };
  int nextWrite(WritePosition& p) const;
  int nextRead(ReadPosition& p) const;

  std::vector<float> matrix_;
  int rowStep_ = 0, rows_ = 0;
  int colStep_ = 0, cols_ = 0;
  WritePosition writeAt_;
  ReadPosition readAt_;
  int size_ = 0, fill_ = 0;
  DataRateMode mode_ = -1;
  int miniFramesPerBlock_ = 0;
};

}  // namespace rqvel
