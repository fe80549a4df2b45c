// The waterfall of the receive audio, 0 to 4 kHz left to right: a spectrum line across the top
// strip and, below it, one line per spectrum row, the newest at the top, in colours from dark
// blue (the band's noise floor) through green and yellow to white (60 dB above it). A dashed
// yellow line marks the carrier; from a preamble's sync until the receiver is idle again a red
// mark shows where the signal really is (the carrier plus the measured frequency error). It
// only paints what it is given.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "audio/spectrum_analyser.h"

namespace rqvel {

class WaterfallWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kTopHz = 4000.0;
  static constexpr float kRangeDb = 60.0f;  // floor to white

  explicit WaterfallWidget(QWidget* parent = nullptr);

  // New rows, oldest first; the picture scrolls by one line per row.
  void addRows(const std::vector<SpectrumRow>& rows);
  void setMarks(int carrierHz, std::optional<double> frequencyErrorHz);

  // The x of a frequency in the widget, and the height of the spectrum strip above the
  // waterfall proper.
  int xOfHz(double hz) const;
  int spectrumHeight() const;
  // The colour of a level, given the floor the picture is drawn against.
  static QRgb colourOf(float levelDb, float floorDb);
  float floorDb() const { return floorDb_; }
  // The waterfall lines alone (no marks), newest at the top.
  const QImage& waterfallImage() const { return waterfall_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void trackFloor(const SpectrumRow& row);
  void drawLine(int y, const std::array<float, SpectrumRow::kBins>& levels);
  void redrawAll();
  QSize imageSize() const;
  void mapColumns();

  // Kept so that a new size can be drawn again from what was seen.
  std::deque<std::array<float, SpectrumRow::kBins>> history_;
  QImage waterfall_;
  // For each column, the bins it covers: [first, last].
  std::vector<std::pair<int, int>> columnBins_;
  float floorDb_ = -100.0f;
  float stripTopDb_ = -40.0f;
  bool floorKnown_ = false;
  int carrierHz_ = 1800;
  std::optional<double> errorHz_;
};

}  // namespace rqvel
