#include "waterfall_widget.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace rqvel {
namespace {

constexpr std::size_t kHistoryRows = 400;
constexpr float kFloorFollow = 0.1f;  // of the way to each row's floor: about a second to settle

struct Stop {
  float at;
  int r, g, b;
};
constexpr Stop kStops[] = {{0.0f, 0, 0, 40}, {0.3f, 0, 40, 210}, {0.55f, 0, 200, 110}, {0.8f, 250, 220, 0}, {1.0f, 255, 255, 255}};

const std::array<QRgb, 256>& levelColours() {
  static const std::array<QRgb, 256> colours = [] {
    std::array<QRgb, 256> c{};
    for (int i = 0; i < 256; ++i) {
      const float t = i / 255.0f;
      int s = 0;
      while (s + 2 < static_cast<int>(std::size(kStops)) && t > kStops[s + 1].at) ++s;
      const Stop& a = kStops[s];
      const Stop& b = kStops[s + 1];
      const float u = std::clamp((t - a.at) / (b.at - a.at), 0.0f, 1.0f);
      c[i] = qRgb(int(a.r + u * (b.r - a.r)), int(a.g + u * (b.g - a.g)), int(a.b + u * (b.b - a.b)));
    }
    return c;
  }();
  return colours;
}

}  // namespace

WaterfallWidget::WaterfallWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  waterfall_ = QImage(1, 1, QImage::Format_RGB32);
  waterfall_.fill(Qt::black);
}

int WaterfallWidget::spectrumHeight() const { return std::max(16, height() / 4); }

int WaterfallWidget::xOfHz(double hz) const { return static_cast<int>(hz / kTopHz * width()); }

QRgb WaterfallWidget::colourOf(float levelDb, float floorDb) {
  const float t = std::clamp((levelDb - floorDb) / kRangeDb, 0.0f, 1.0f);
  return levelColours()[static_cast<int>(t * 255.0f + 0.5f)];
}

// The floor is a low percentile of each row, followed slowly: a signal over most of the band
// does not lift it, and the picture does not flicker from row to row.
void WaterfallWidget::trackFloor(const SpectrumRow& row) {
  std::array<float, SpectrumRow::kBins> sorted = row.levelDb;
  const auto fifth = sorted.begin() + SpectrumRow::kBins / 5;
  std::nth_element(sorted.begin(), fifth, sorted.end());
  const float peak = *std::max_element(row.levelDb.begin(), row.levelDb.end());
  if (!floorKnown_) {
    floorDb_ = *fifth;
    stripTopDb_ = peak + 3;
  } else {
    floorDb_ += kFloorFollow * (*fifth - floorDb_);
    // The strip's top jumps up to a stronger peak and sinks back slowly.
    stripTopDb_ = std::max(peak + 3, stripTopDb_ - 0.5f);
  }
  floorKnown_ = true;
}

void WaterfallWidget::mapColumns() {
  const int w = std::max(width(), 1);
  columnBins_.resize(w);
  for (int x = 0; x < w; ++x) {
    const int first = SpectrumRow::binOf(x * kTopHz / w);
    const int next = SpectrumRow::binOf((x + 1) * kTopHz / w);
    columnBins_[x] = {first, std::max(first, next - 1)};
  }
}

// A column shows the strongest of its bins, so a narrow tone stays visible however narrow the
// widget is.
void WaterfallWidget::drawLine(int y, const std::array<float, SpectrumRow::kBins>& levels) {
  auto* line = reinterpret_cast<QRgb*>(waterfall_.scanLine(y));
  for (int x = 0; x < waterfall_.width() && x < static_cast<int>(columnBins_.size()); ++x) {
    const auto [first, last] = columnBins_[x];
    line[x] = colourOf(*std::max_element(levels.begin() + first, levels.begin() + last + 1), floorDb_);
  }
}

void WaterfallWidget::addRows(const std::vector<SpectrumRow>& rows) {
  if (rows.empty()) return;
  // A widget not yet shown gets no resize events.
  if (waterfall_.size() != imageSize()) redrawAll();
  for (const SpectrumRow& row : rows) {
    trackFloor(row);
    history_.push_front(row.levelDb);
    if (history_.size() > kHistoryRows) history_.pop_back();
    if (waterfall_.height() > 1) {
      const qsizetype bytes = waterfall_.bytesPerLine();
      std::memmove(waterfall_.bits() + bytes, waterfall_.bits(), bytes * (waterfall_.height() - 1));
    }
    drawLine(0, row.levelDb);
  }
  update();
}

void WaterfallWidget::setMarks(int carrierHz, std::optional<double> frequencyErrorHz) {
  if (carrierHz == carrierHz_ && frequencyErrorHz == errorHz_) return;
  carrierHz_ = carrierHz;
  errorHz_ = frequencyErrorHz;
  update();
}

QSize WaterfallWidget::imageSize() const { return {std::max(width(), 1), std::max(height() - spectrumHeight(), 1)}; }

void WaterfallWidget::redrawAll() {
  mapColumns();
  waterfall_ = QImage(imageSize(), QImage::Format_RGB32);
  waterfall_.fill(colourOf(floorDb_ - 10, floorDb_));
  const int lines = std::min<int>(waterfall_.height(), static_cast<int>(history_.size()));
  for (int y = 0; y < lines; ++y) drawLine(y, history_[y]);
}

void WaterfallWidget::resizeEvent(QResizeEvent*) { redrawAll(); }

void WaterfallWidget::paintEvent(QPaintEvent*) {
  if (waterfall_.size() != imageSize()) redrawAll();
  QPainter painter(this);
  const int strip = spectrumHeight();
  painter.fillRect(0, 0, width(), strip, Qt::black);
  painter.drawImage(0, strip, waterfall_);

  // The newest row as a line over the strip, scaled to the strongest level seen lately.
  if (!history_.empty()) {
    const auto& levels = history_.front();
    const float bottom = floorDb_ - 5, span = std::max(stripTopDb_ - bottom, 20.0f);
    QPolygon line;
    line.reserve(static_cast<int>(columnBins_.size()));
    for (int x = 0; x < static_cast<int>(columnBins_.size()); ++x) {
      const auto [first, last] = columnBins_[x];
      const float level = *std::max_element(levels.begin() + first, levels.begin() + last + 1);
      const float t = std::clamp((level - bottom) / span, 0.0f, 1.0f);
      line << QPoint(x, strip - 1 - static_cast<int>(t * (strip - 3)));
    }
    painter.setPen(QColor(80, 220, 80));
    painter.drawPolyline(line);
  }

  // The frequency scale: a tick every 500 Hz, the kilohertz numbered.
  painter.setPen(QColor(190, 190, 190));
  QFont small = font();
  small.setPixelSize(std::clamp(strip / 2, 8, 14));
  painter.setFont(small);
  for (int hz = 500; hz < kTopHz; hz += 500) {
    const int x = xOfHz(hz);
    painter.drawLine(x, 0, x, hz % 1000 == 0 ? 4 : 2);
    if (hz % 1000 == 0) painter.drawText(x + 3, small.pixelSize(), QString("%1k").arg(hz / 1000));
  }

  // The carrier, and where the signal found is (both visible when they meet: the error's mark
  // is solid over the strip and a notch at the waterfall's top, the carrier's dashed below).
  painter.setPen(QPen(QColor(230, 230, 0), 1, Qt::DashLine));
  const int carrierX = xOfHz(carrierHz_);
  painter.drawLine(carrierX, strip, carrierX, height() - 1);
  if (errorHz_) {
    const int x = xOfHz(carrierHz_ + *errorHz_);
    painter.setPen(QPen(QColor(255, 40, 40), 2));
    painter.drawLine(x, 0, x, strip - 1);
    painter.setBrush(QColor(255, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({QPoint(x - 4, strip), QPoint(x + 4, strip), QPoint(x, strip + 6)}));
  }
}

}  // namespace rqvel
