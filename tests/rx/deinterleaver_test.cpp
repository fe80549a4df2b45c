#include "modem/rx/deinterleaver.h"

#include <gtest/gtest.h>

#include <vector>

#include "modem/mode_table.h"
#include "modem/tx/tx_interleaver.h"

namespace rqvel {
namespace {

// Loads 0..size-1 through the transmitter's interleaver, writes what it fetches into the
// de-interleaver and expects the original order back, for two blocks in a row.
class DeinterleaverUndoesTx : public ::testing::TestWithParam<int> {};

TEST_P(DeinterleaverUndoesTx, RoundTripsTwoBlocks) {
  const int mode = GetParam();
  TxInterleaver tx;
  tx.setup(mode);
  Deinterleaver rx;
  rx.configure(mode);
  ASSERT_EQ(rx.size(), tx.blockSize());
  EXPECT_EQ(rx.miniFramesPerBlock(), modeParams(mode).framesPerBlock);
  for (int block = 0; block < 2; ++block) {
    // The second block counts from 100000, so a value left over from the first cannot pass for one
    // of its own. Even a block of 40 * 576 values ends at 123039, well below 2^24, so a float
    // holds each number exactly and the comparison needs no tolerance.
    const int base = block * 100000;
    for (int i = 0; i < tx.blockSize(); ++i) tx.load(base + i);
    for (int i = 0; i < tx.blockSize(); ++i) rx.write(static_cast<float>(tx.fetch()));
    ASSERT_TRUE(rx.full());
    for (int i = 0; i < rx.size(); ++i) ASSERT_EQ(rx.read(), static_cast<float>(base + i)) << "block " << block << " at " << i;
    EXPECT_EQ(rx.fill(), 0);
  }
}

// The cells listed in writing and reading order are the ones write() and read() use: a value put
// in the cell of write w comes out at the read whose cell that is.
TEST_P(DeinterleaverUndoesTx, CellListsFollowWritesAndReads) {
  const int mode = GetParam();
  Deinterleaver rx;
  rx.configure(mode);
  std::vector<int> writeCells(rx.size()), readCells(rx.size());
  rx.writeCells(writeCells.data());
  rx.readCells(readCells.data());
  std::vector<int> writeOfCell(Deinterleaver::kMaxRows * Deinterleaver::kMaxColumns, -1);
  for (int w = 0; w < rx.size(); ++w) {
    ASSERT_EQ(writeOfCell[writeCells[w]], -1) << "cell written twice";
    writeOfCell[writeCells[w]] = w;
  }
  for (int i = 0; i < rx.size(); ++i) rx.write(static_cast<float>(i));
  for (int i = 0; i < rx.size(); ++i) rx.at(writeCells[i]) += 0.5f;  // each cell reached directly
  for (int j = 0; j < rx.size(); ++j) ASSERT_EQ(rx.read(), writeOfCell[readCells[j]] + 0.5f) << j;
}

INSTANTIATE_TEST_SUITE_P(AllDataModes, DeinterleaverUndoesTx, ::testing::Range(0, 14));

TEST(Deinterleaver, ParametersPerMode) {
  struct Row {
    int mode, rows, cols, rowStep, colStep, perBlock;
  };
  // Where there are steps, the column step is the column count less 17 with 40 rows (576 - 17 =
  // 559) and less 7 in the two smaller shapes (36 - 7 = 29).
  const Row rows[] = {{0, 10, 9, 7, 2, 45},     {1, 20, 36, 7, 29, 360},   {2, 40, 18, 9, 1, 36},
                      {5, 40, 144, 9, 127, 288}, {8, 40, 36, 9, 19, 36},    {9, 40, 288, 9, 271, 288},
                      {10, 40, 72, 9, 55, 30},   {11, 40, 576, 9, 559, 240}, {12, 40, 72, 0, 0, 30},
                      {13, 40, 72, 0, 0, 30}};
  for (const Row& r : rows) {
    Deinterleaver d;
    d.configure(r.mode);
    EXPECT_EQ(d.rows(), r.rows) << r.mode;
    EXPECT_EQ(d.columns(), r.cols) << r.mode;
    EXPECT_EQ(d.rowStep(), r.rowStep) << r.mode;
    EXPECT_EQ(d.columnStep(), r.colStep) << r.mode;
    EXPECT_EQ(d.miniFramesPerBlock(), r.perBlock) << r.mode;
  }
}

TEST(Deinterleaver, NoInterleavingReadsBackInWritingOrder) {
  Deinterleaver d;
  d.configure(kMode2400Voice);
  for (int i = 0; i < d.size(); ++i) d.write(static_cast<float>(i));
  for (int i = 0; i < d.size(); ++i) ASSERT_EQ(d.read(), static_cast<float>(i));
}

TEST(Deinterleaver, QueryModeKeepsTheDimensionsButRestartsThePositions) {
  Deinterleaver d;
  d.configure(kMode600Short);
  // A partly filled block makes the restart visible: these 100 values must be gone after the next
  // configure.
  for (int i = 0; i < 100; ++i) d.write(5.0f);
  d.configure(kModeQueryShort);
  EXPECT_EQ(d.size(), 40 * 18);
  EXPECT_EQ(d.mode(), kMode600Short);
  EXPECT_EQ(d.fill(), 0);
  // Still the 600 bit/s order after the ignored mode.
  TxInterleaver tx;
  tx.setup(kMode600Short);
  for (int i = 0; i < tx.blockSize(); ++i) tx.load(i);
  for (int i = 0; i < tx.blockSize(); ++i) d.write(static_cast<float>(tx.fetch()));
  for (int i = 0; i < d.size(); ++i) ASSERT_EQ(d.read(), static_cast<float>(i));
}

TEST(Deinterleaver, FullBufferRefusesExtraValuesAndEmptyReadsZero) {
  Deinterleaver d;
  d.configure(kMode75Short);
  for (int i = 0; i < d.size(); ++i) d.write(1.0f);
  d.write(-7.0f);  // one too many: must not overwrite an unread value
  EXPECT_EQ(d.fill(), d.size());
  for (int i = 0; i < d.size(); ++i) ASSERT_EQ(d.read(), 1.0f);
  // Reading past the end gives 0 and must not push the fill below 0.
  EXPECT_EQ(d.read(), 0.0f);
  EXPECT_EQ(d.fill(), 0);
}

}  // namespace
}  // namespace rqvel
