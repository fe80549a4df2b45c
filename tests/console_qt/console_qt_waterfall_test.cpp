// The waterfall: a tone's bright column where the tone is at any width, the newest row on top,
// the carrier and frequency-error marks, and the window's box that hides it (kept per station).
#include <QCheckBox>
#include <QImage>
#include <map>
#include <cmath>
#include <random>

#include "audio/spectrum_analyser.h"
#include "console/qt/console_window.h"
#include "console/qt/text_pane.h"
#include "console/qt/waterfall_widget.h"
#include "console/temp_station_dir.h"
#include "window_fixture.h"

namespace rqvel {
namespace {

// Rows of a tone in weak noise, as the analyser makes them from `seconds` of audio.
std::vector<SpectrumRow> toneRows(SpectrumAnalyser& analyser, double hz, double seconds) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-30, 30);
  const uint64_t before = analyser.rows().latestSequence();
  std::vector<int16_t> samples(static_cast<std::size_t>(seconds * SpectrumRow::kSampleRate));
  static double phase = 0;
  for (int16_t& s : samples) {
    s = static_cast<int16_t>(8000 * std::sin(phase) + noise(random));
    phase += 2 * M_PI * hz / SpectrumRow::kSampleRate;
  }
  analyser.feed(samples.data(), static_cast<int>(samples.size()));
  return analyser.rows().rowsAfter(before);
}

int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// The middle of the brightest stretch of a line (a strong tone saturates a few columns).
int brightestColumn(const QImage& image, int y) {
  int best = 0;
  for (int x = 1; x < image.width(); ++x)
    if (brightness(image.pixel(x, y)) > brightness(image.pixel(best, y))) best = x;
  int end = best;
  while (end + 1 < image.width() && brightness(image.pixel(end + 1, y)) == brightness(image.pixel(best, y))) ++end;
  return (best + end) / 2;
}

int medianBrightness(const QImage& image, int y) {
  std::vector<int> values;
  for (int x = 0; x < image.width(); ++x) values.push_back(brightness(image.pixel(x, y)));
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

TEST(ConsoleQtWaterfallTest, AToneIsABrightColumnWhereTheToneIsNewestOnTop) {
  // Narrower than the 427 bins, about as wide, and wider.
  for (int width : {200, 430, 800}) {
    SCOPED_TRACE(width);
    WaterfallWidget waterfall;
    waterfall.resize(width, 120);
    SpectrumAnalyser analyser;
    waterfall.addRows(toneRows(analyser, 1000, 2.0));  // about 19 rows
    const int older = static_cast<int>(analyser.rows().latestSequence());
    waterfall.addRows(toneRows(analyser, 2500, 1.0));  // 10 more
    const int newer = static_cast<int>(analyser.rows().latestSequence()) - older;
    const QImage& image = waterfall.waterfallImage();
    ASSERT_GT(image.height(), older + newer);
    for (int y = 0; y < older + newer; ++y) {
      // The line whose window straddles the change holds both tones.
      if (y == newer - 1 || y == newer) continue;
      const int expected = waterfall.xOfHz(y < newer ? 2500 : 1000);
      const int x = brightestColumn(image, y);
      // Within a bin's width (9.375 Hz), or a column where columns are wider.
      EXPECT_LE(std::abs(x - expected), std::max(1, width / SpectrumRow::kBins)) << "line " << y;
      EXPECT_GT(brightness(image.pixel(x, y)), 600) << "line " << y;  // near white
      EXPECT_LT(medianBrightness(image, y), 200) << "line " << y;     // the floor is dark
    }
  }
}

TEST(ConsoleQtWaterfallTest, MarksTheCarrierAndWhereTheSignalIs) {
  WaterfallWidget waterfall;
  waterfall.resize(400, 100);
  SpectrumAnalyser analyser;
  waterfall.addRows(toneRows(analyser, 600, 1.0));
  auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
  auto isYellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; };
  auto countDown = [&](const QImage& image, int x, int from, int to, auto test) {
    int n = 0;
    for (int y = from; y < to; ++y) n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
  };
  struct Case {
    int carrierHz;
    std::optional<double> errorHz;
  } cases[] = {{1800, std::nullopt}, {1500, std::nullopt}, {1650, 50.0}, {1800, -75.0}, {1800, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carrierHz);
    waterfall.setMarks(c.carrierHz, c.errorHz);
    // Drawn at one image pixel per widget pixel, whatever the screen's scale.
    QImage shot(waterfall.size(), QImage::Format_RGB32);
    waterfall.render(&shot);
    const int strip = waterfall.spectrumHeight();
    const int carrierX = waterfall.xOfHz(c.carrierHz);
    // Dashed: about half the waterfall's height.
    EXPECT_GT(countDown(shot, carrierX, strip + 8, shot.height(), isYellow), (shot.height() - strip) / 4);
    const int errorX = waterfall.xOfHz(c.carrierHz + c.errorHz.value_or(0));
    const int red = countDown(shot, errorX, 0, strip, isRed);
    if (c.errorHz) EXPECT_GT(red, strip / 2);
    else EXPECT_EQ(red, 0);
  }
}

TEST(ConsoleQtWaterfallTest, TheBoxHidesItWithItsBandAndTheChoiceStaysWithTheStation) {
  test::TempStationDir dir;
  std::map<int, QRect> shownGeometry;
  QSize shownSize;
  {
    ConsoleWindow window(dir.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* box = qobject_cast<QCheckBox*>(window.control(int(ControlId::WaterfallShown)));
    ASSERT_TRUE(box->isChecked());
    ASSERT_TRUE(window.waterfall()->isVisible());
    for (const ControlSpec& spec : windowControls()) shownGeometry[spec.id] = window.control(spec.id)->geometry();
    shownSize = window.size();
    const QRect band = window.waterfall()->geometry();
    const int configureTop = shownGeometry[int(ControlId::ConfigureGroup)].top();

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    QApplication::processEvents();
    EXPECT_FALSE(window.waterfall()->isVisible());
    // What stood below the band moved up by it, the rest stayed, and the window is that much shorter.
    const int moved = configureTop - window.control(int(ControlId::ConfigureGroup))->geometry().top();
    EXPECT_GE(moved, band.height());
    EXPECT_EQ(window.size(), shownSize - QSize(0, moved));
    EXPECT_EQ(window.minimumHeight(), shownSize.height() - moved);
    for (const ControlSpec& spec : windowControls()) {
      const QRect before = shownGeometry[spec.id], now = window.control(spec.id)->geometry();
      if (spec.area == Area::Configure || spec.area == Area::Transmit) EXPECT_EQ(now, before.translated(0, -moved)) << spec.id;
      else if (spec.id == kLabelIds) EXPECT_EQ(now, before.adjusted(0, 0, 0, -moved));
      else EXPECT_EQ(now, before) << spec.id;
    }
    window.retire();
  }
  {
    ConsoleWindow window(dir.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.waterfall()->isVisible());
    EXPECT_FALSE(qobject_cast<QCheckBox*>(window.control(int(ControlId::WaterfallShown)))->isChecked());
    window.setWaterfallShown(true);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), shownSize);
    for (const ControlSpec& spec : windowControls()) EXPECT_EQ(window.control(spec.id)->geometry(), shownGeometry[spec.id]) << spec.id;
    window.retire();
  }
  test::TempStationDir other;  // another station folder has its own choice
  ConsoleWindow window(other.path());
  EXPECT_FALSE(window.waterfall()->isHidden());
  window.retire();
}

}  // namespace
}  // namespace rqvel
