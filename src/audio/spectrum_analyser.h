// The receive audio's spectrum for the waterfall views (the window's, the web page's): the audio
// thread feeds the 9600/s samples the receiver gets into a SpectrumAnalyser, which makes one row
// of levels every 0.1 s into a SpectrumRows buffer; any number of views read the rows they have
// not seen yet from it, each at its own pace, by sequence number.
//
//   SpectrumAnalyser analyser;                      // the station owns one (Station::spectrum())
//   analyser.feed(samples, 1920);                   // audio thread, every 0.2 s block
//   uint64_t seen = 0;                              // a view, on its own thread:
//   for (const SpectrumRow& row : analyser.rows().rowsAfter(seen)) { draw(row); seen = row.sequence; }
//
// A row holds the level of every 9.375 Hz bin from 0 Hz to 3993.75 Hz (bin k is centred on
// k * kBinHz) in dB relative to a full-scale sine, so a sine of amplitude 16384 reads -6 dB in
// its bin; silence reads kFloorDb. Each row is the Hann-windowed FFT of the last 1024 samples.
//
// Threads: feed runs on one thread at a time (the audio thread). SpectrumRows is shared: the
// writer and each reader hold its lock only to copy rows in or out (a few microseconds), so a
// view never holds up the audio thread, and a view that reads late loses its oldest rows
// instead of making the buffer grow.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rqvel {

struct SpectrumRow {
  static constexpr int kSampleRate = 9600;
  static constexpr int kFftSize = 1024;
  static constexpr double kBinHz = double(kSampleRate) / kFftSize;  // 9.375
  static constexpr int kBins = 427;                                  // 0 .. 3993.75 Hz
  static constexpr int kHop = 960;                                   // samples between rows
  static constexpr double kRowsPerSecond = double(kSampleRate) / kHop;  // 10
  static constexpr float kFloorDb = -140.0f;

  // 1 for the first row an analyser makes, counting up by one.
  uint64_t sequence = 0;
  // When the row was made (UTC wall clock), for a view that labels its time axis.
  std::chrono::system_clock::time_point time{};
  std::array<float, kBins> levelDb{};

  // The bin whose centre is nearest to hz, clamped to the row.
  static int binOf(double hz);
};

// The last kCapacity rows made.
class SpectrumRows {
 public:
  static constexpr std::size_t kCapacity = 64;  // 6.4 s of rows

  SpectrumRows() : ring_(std::make_unique<std::array<SpectrumRow, kCapacity>>()) {}

  // Writer side: the row is given the next sequence number and replaces the oldest one.
  void push(const std::array<float, SpectrumRow::kBins>& levelDb, std::chrono::system_clock::time_point time);
  // The rows whose sequence is above `after`, oldest first; when more than `max` are there, the
  // newest `max` of them. rowsAfter(0) gives every row still held.
  std::vector<SpectrumRow> rowsAfter(uint64_t after, std::size_t max = kCapacity) const;
  // The sequence of the newest row, 0 before the first.
  uint64_t latestSequence() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<std::array<SpectrumRow, kCapacity>> ring_;
  uint64_t latest_ = 0;
};

class SpectrumAnalyser {
 public:
  SpectrumAnalyser();
  ~SpectrumAnalyser();
  SpectrumAnalyser(const SpectrumAnalyser&) = delete;
  SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

  // Receive audio at 9600 samples/s, in blocks of any size; a row is pushed for every kHop
  // samples once kFftSize have come.
  void feed(const int16_t* samples, int count);

  const SpectrumRows& rows() const { return rows_; }

 private:
  void makeRow();

  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::array<float, SpectrumRow::kFftSize> window_{};
  std::array<float, SpectrumRow::kFftSize> history_{};
  std::array<float, SpectrumRow::kBins> levels_{};
  int filled_ = 0;
  float fullScalePower_ = 1.0f;
  SpectrumRows rows_;
};

}  // namespace rqvel
