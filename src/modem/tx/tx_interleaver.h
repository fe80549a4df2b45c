// One transmit block interleaver: coded bits loaded down the rows in steps of the row
// increment, fetched one row down and back by the column decrement.
#pragma once

#include <vector>

#include "../modem_types.h"

namespace rqvel {

class TxInterleaver {
 public:
  static constexpr int kMaxRows = 40;
  static constexpr int kMaxColumns = 576;

  TxInterleaver() : cells_(kMaxRows * kMaxColumns, 0) {}

  // Dimensions and positions for a mode; the cells keep what they held.
  void setup(DataRateMode mode);
  void load(int value);
  int fetch();

  bool full() const { return fill_ == blockSize_; }
  int fill() const { return fill_; }
  int blockSize() const { return blockSize_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  int& cell(int r, int c) { return cells_[r * kMaxColumns + c]; }

  std::vector<int> cells_;
  int row_ = 0, column_ = 0;
  int rowIncrement_ = 0, rows_ = 0, columnStep_ = 0, columns_ = 0;
  int fetchStartColumn_ = 0, blockSize_ = 0, fill_ = 0, mode_ = 0;
  int fetchRow_ = 0, fetchColumn_ = 0;
};

}  // namespace rqvel
