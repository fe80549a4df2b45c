// The waterfall's spectrum rows: where a tone's energy lands and at what level, how many rows a
// stretch of audio makes, which rows a reader gets back, and rows read while they are written.
#include "audio/spectrum_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace rqvel {
namespace {

std::vector<int16_t> tone(double hz, double amplitude, int count) {
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / SpectrumRow::kSampleRate)));
  return samples;
}

int peakBin(const SpectrumRow& row) {
  return static_cast<int>(std::max_element(row.levelDb.begin(), row.levelDb.end()) - row.levelDb.begin());
}

TEST(SpectrumAnalyserTest, ToneLandsInItsBinAtItsLevel) {
  struct Case {
    double hz;
    double amplitude;
    double expectedDb;
    double toleranceDb;  // a tone between two bin centres reads up to 1.5 dB low (Hann window)
  } cases[] = {
      {1800.0, 16384, -6.02, 0.1}, {1650.0, 16384, -6.02, 1.5}, {1500.0, 32767, 0.0, 0.1},
      {300.0, 1638, -26.02, 0.1},  {3900.0, 16384, -6.02, 0.1}, {1803.5, 16384, -6.02, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    SpectrumAnalyser analyser;
    const std::vector<int16_t> samples = tone(c.hz, c.amplitude, 4800);
    analyser.feed(samples.data(), static_cast<int>(samples.size()));
    const std::vector<SpectrumRow> rows = analyser.rows().rowsAfter(0);
    ASSERT_FALSE(rows.empty());
    const SpectrumRow& row = rows.back();
    const int bin = SpectrumRow::binOf(c.hz);
    EXPECT_EQ(peakBin(row), bin);
    EXPECT_NEAR(row.levelDb[bin], c.expectedDb, c.toleranceDb);
    // Away from the tone the window's leakage has died down.
    for (int k = 0; k < SpectrumRow::kBins; ++k) {
      if (std::abs(k - bin) > 10) {
        ASSERT_LT(row.levelDb[k], row.levelDb[bin] - 60) << "bin " << k;
      }
    }
  }
}

TEST(SpectrumAnalyserTest, SilenceReadsTheFloor) {
  SpectrumAnalyser analyser;
  const std::vector<int16_t> silence(2000, 0);
  analyser.feed(silence.data(), static_cast<int>(silence.size()));
  const std::vector<SpectrumRow> rows = analyser.rows().rowsAfter(0);
  ASSERT_EQ(rows.size(), 2u);
  for (float level : rows.back().levelDb) EXPECT_EQ(level, SpectrumRow::kFloorDb);
}

TEST(SpectrumAnalyserTest, RowsComeEveryHopOnceAWindowIsFullWhateverTheBlockSize) {
  // 1024 samples make the first row, each further 960 one more: ten rows a second.
  for (int block : {1920, 1, 333, 4096}) {
    SCOPED_TRACE(block);
    SpectrumAnalyser analyser;
    const std::vector<int16_t> samples = tone(1000, 1000, 1023 + 960 * 9);
    int fed = 0;
    while (fed < static_cast<int>(samples.size())) {
      const int n = std::min(block, static_cast<int>(samples.size()) - fed);
      analyser.feed(samples.data() + fed, n);
      fed += n;
    }
    EXPECT_EQ(analyser.rows().latestSequence(), 9u);
    const int16_t one = 0;
    analyser.feed(&one, 1);
    EXPECT_EQ(analyser.rows().latestSequence(), 10u);
  }
}

TEST(SpectrumAnalyserTest, ToneChangeShowsInTheRowsThatFollow) {
  // Each row is its own window: rows wholly after the change no longer show the first tone.
  SpectrumAnalyser analyser;
  std::vector<int16_t> samples = tone(1000, 16384, 9600);
  const std::vector<int16_t> second = tone(2500, 16384, 9600);
  samples.insert(samples.end(), second.begin(), second.end());
  analyser.feed(samples.data(), static_cast<int>(samples.size()));
  const std::vector<SpectrumRow> rows = analyser.rows().rowsAfter(0);
  ASSERT_EQ(rows.size(), 19u);
  for (const SpectrumRow& row : rows) {
    const int first = static_cast<int>(row.sequence - 1) * SpectrumRow::kHop;  // first sample of its window
    if (first + SpectrumRow::kFftSize <= 9600) {
      EXPECT_EQ(peakBin(row), SpectrumRow::binOf(1000)) << row.sequence;
    } else if (first >= 9600) {
      EXPECT_EQ(peakBin(row), SpectrumRow::binOf(2500)) << row.sequence;
    }
  }
}

std::array<float, SpectrumRow::kBins> filledWith(float value) {
  std::array<float, SpectrumRow::kBins> levels;
  levels.fill(value);
  return levels;
}

TEST(SpectrumRowsTest, ReaderGetsTheRowsItHasNotSeenOldestFirst) {
  SpectrumRows rows;
  EXPECT_EQ(rows.latestSequence(), 0u);
  EXPECT_TRUE(rows.rowsAfter(0).empty());
  const int made = static_cast<int>(SpectrumRows::kCapacity) + 10;
  for (int i = 1; i <= made; ++i) rows.push(filledWith(float(i)), {});
  struct Case {
    uint64_t after;
    std::size_t max;
    uint64_t firstExpected;  // 0: none
    std::size_t countExpected;
  } cases[] = {
      {0, SpectrumRows::kCapacity, 11, SpectrumRows::kCapacity},  // the oldest ten are gone
      {70, SpectrumRows::kCapacity, 71, 4},
      {74, SpectrumRows::kCapacity, 0, 0},
      {80, SpectrumRows::kCapacity, 0, 0},
      {50, 3, 72, 3},  // a reader that can take only a few gets the newest
      {0, 1, 74, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "after " << c.after << " max " << c.max);
    const std::vector<SpectrumRow> got = rows.rowsAfter(c.after, c.max);
    ASSERT_EQ(got.size(), c.countExpected);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sequence, c.firstExpected + i);
      EXPECT_EQ(got[i].levelDb.front(), float(got[i].sequence));
      EXPECT_EQ(got[i].levelDb.back(), float(got[i].sequence));
    }
  }
  EXPECT_EQ(rows.latestSequence(), uint64_t(made));
}

TEST(SpectrumRowsTest, RowsReadWhileWrittenAreWholeAndInOrder) {
  SpectrumRows rows;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 20000; ++i) rows.push(filledWith(float(i)), {});
    done = true;
  });
  uint64_t seen = 0;
  int read = 0;
  while (!done || seen < rows.latestSequence()) {
    for (const SpectrumRow& row : rows.rowsAfter(seen, 8)) {
      ASSERT_GT(row.sequence, seen);
      const float expected = float(row.sequence);
      ASSERT_TRUE(std::all_of(row.levelDb.begin(), row.levelDb.end(), [&](float v) { return v == expected; }))
          << "row " << row.sequence << " torn";
      seen = row.sequence;
      ++read;
    }
  }
  writer.join();
  EXPECT_EQ(seen, 20000u);
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace rqvel
