/*
 * Loads a block of values into a grid in one order and fetches them in another. setup comes first,
 * then load until full, then fetch; with a row increment, fetch continues from the row_ and
 * column_ that load left.
 */
#include "tx_interleaver.h"

#include "../mode_table.h"

namespace rqvel {

void TxInterleaver::setup(DataRateMode mode) {
  row_ = column_ = fetchStartColumn_ = fill_ = fetchRow_ = fetchColumn_ = 0;
  mode_ = mode;
  if (!isDataMode(mode)) return;
  const ModeParams& p = modeParams(mode);
  rows_ = p.rows;
  columns_ = p.columns;
  rowIncrement_ = p.rowIncrement;
  // Adding columns minus the decrement steps back without going negative: with 10 columns and a
  // decrement of 3, column 2 goes to (2 + 7) % 10 = 9.
  columnStep_ = p.rowIncrement ? p.columns - p.columnDecrement : 0;
  blockSize_ = rows_ * columns_;
}

void TxInterleaver::load(int value) {
  cell(row_, column_) = value;
  row_ = (row_ + (rowIncrement_ ? rowIncrement_ : 1)) % rows_;
  if (row_ == 0) column_ = (column_ + 1) % columns_;
  ++fill_;
}

int TxInterleaver::fetch() {
  int value;
  if (rowIncrement_) {
    value = cell(row_, column_);
    row_ = (row_ + 1) % rows_;
    column_ = (column_ + columnStep_) % columns_;
    if (row_ == 0) {
      fetchStartColumn_ = (fetchStartColumn_ + 1) % columns_;
      column_ = fetchStartColumn_;
    }
  } else {
    value = cell(fetchRow_, fetchColumn_);
    fetchRow_ = (fetchRow_ + 1) % rows_;
    if (fetchRow_ == 0) fetchColumn_ = (fetchColumn_ + 1) % columns_;
  }
  --fill_;
  return value;
}

}  // namespace rqvel
