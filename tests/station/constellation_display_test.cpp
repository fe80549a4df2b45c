// The constellation display's model: reference lines by mode, the rings, clipping, colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/constellation_display.h"

namespace rqvel {
namespace {

// A queue that hands out the given points once.
ConstellationDisplay::PointSource queueOf(std::vector<Complex> points, int* takes = nullptr) {
  // The lambda is mutable because it remembers that it has handed out its points; later calls
  // return 0. Calls are counted even when nothing is left, and points beyond max are dropped. The
  // counter is held by pointer and must outlive the source.
  return [points = std::move(points), taken = false, takes](Complex* out, int max) mutable {
    if (takes) ++*takes;
    if (taken) return 0;
    taken = true;
    const int n = std::min<int>(max, static_cast<int>(points.size()));
    std::copy_n(points.begin(), n, out);
    return n;
  };
}

std::vector<ConstellationPixel> pixelsOf(const ConstellationPicture& p, uint32_t rgb) {
  std::vector<ConstellationPixel> out;
  for (const auto& px : p.pixels)
    if (px.rgb == rgb) out.push_back(px);
  return out;
}

// Turns on this one option and leaves the rest at their defaults.
DisplayOptions ringsP() {
  DisplayOptions o;
  o.p = 1;
  return o;
}

TEST(ConstellationDisplay, NoSignalIsPlainBlackAndTheSecondQueueIsLeftAlone) {
  ConstellationDisplay display;
  int secondTakes = 0;
  const auto picture = display.refresh(queueOf({}), queueOf({{0.5f, 0.5f}}, &secondTakes), "2400 BPS LONG", ringsP(), 202, 202);
  EXPECT_TRUE(picture.lines.empty());
  EXPECT_TRUE(picture.pixels.empty());
  // The count shows that the second source was not even asked, which an empty picture alone could
  // not tell.
  EXPECT_EQ(secondTakes, 0);
}

uint32_t brightestRgb(const ConstellationPicture& p) {
  uint32_t best = 0;
  for (const auto& px : p.pixels) best = std::max(best, ((px.rgb >> 16) & 0xFF) + ((px.rgb >> 8) & 0xFF) + (px.rgb & 0xFF));
  return best;
}

TEST(ConstellationDisplay, RefreshesWithoutPointsFadeTheLastPictureOutOverASecond) {
  ConstellationDisplay display;
  const auto lit = display.refresh(queueOf({{0.5f, 0.0f}, {-0.5f, 0.0f}}), queueOf({{0.5f, 0.0f}}), "600 BPS LONG",
                                   ringsP(), 202, 202);
  ASSERT_FALSE(lit.pixels.empty());
  uint32_t previous = brightestRgb(lit);
  int refreshes = 0;
  for (;;) {
    const auto faded = display.refresh(queueOf({}), queueOf({}), "600 BPS LONG", ringsP(), 202, 202);
    ++refreshes;
    if (faded.pixels.empty()) {
      EXPECT_TRUE(faded.lines.empty());
      break;
    }
    // The same points and lines, dimmer each time.
    ASSERT_EQ(faded.pixels.size(), lit.pixels.size());
    for (std::size_t i = 0; i < lit.pixels.size(); ++i) {
      EXPECT_EQ(faded.pixels[i].x, lit.pixels[i].x);
      EXPECT_EQ(faded.pixels[i].y, lit.pixels[i].y);
    }
    EXPECT_EQ(faded.lines.size(), lit.lines.size());
    EXPECT_LT(faded.lineRgb, lit.lineRgb);
    EXPECT_LT(brightestRgb(faded), previous) << "refresh " << refreshes;
    previous = brightestRgb(faded);
    ASSERT_LT(refreshes, 20);
  }
  // About a second of 100 ms refreshes, not a blink and not for ever.
  EXPECT_GE(refreshes, 8);
  EXPECT_LE(refreshes, 12);
  EXPECT_TRUE(display.refresh(queueOf({}), queueOf({}), "600 BPS LONG", ringsP(), 202, 202).pixels.empty());

  // New points are at full brightness again; a new display size starts black.
  const auto again = display.refresh(queueOf({{0.5f, 0.0f}}), queueOf({}), "600 BPS LONG", ringsP(), 202, 202);
  EXPECT_EQ(brightestRgb(again), brightestRgb(lit));
  EXPECT_TRUE(display.refresh(queueOf({}), queueOf({}), "600 BPS LONG", ringsP(), 120, 115).pixels.empty());
}

TEST(ConstellationDisplay, ReferenceLinesFollowTheModulation) {
  struct Case {
    const char* mode;
    std::size_t lines;
  };
  for (const Case& c : {Case{"75 BPS LONG", 1}, Case{"600 BPS SHORT", 1}, Case{"1200 BPS LONG", 2},
                        Case{"2400 BPS VOICE", 4}, Case{"4800 BPS UNCODED", 4}, Case{"QUERY SHORT", 0}}) {
    ConstellationDisplay display;
    // One point at the origin is enough to count as a signal; with an empty queue no lines would
    // be drawn for any mode.
    const auto picture = display.refresh(queueOf({{0, 0}}), queueOf({}), c.mode, ringsP(), 202, 202);
    EXPECT_EQ(picture.lines.size(), c.lines) << c.mode;
  }
  // 8-PSK: four lines through the centre, each 2r long, at 0, 90, 45 and 135 degrees.
  const auto lines = referenceLines("2400 BPS SHORT", 101, 101, 50);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].x1, 151);
  EXPECT_EQ(lines[0].x2, 51);
  EXPECT_EQ(lines[1].y1, 151);
  EXPECT_EQ(lines[1].y2, 51);
  EXPECT_EQ(lines[2].x1, 101 + 35);  // d = 0.707 r, truncated
  EXPECT_EQ(lines[3].y1, 101 - 35);
}

TEST(ConstellationDisplay, PointsMapOnAQuarterOfTheHeightAndClipNearTheEdge) {
  ConstellationDisplay display;
  // h = 100: r = 25, centre (60, 50) in a 120 x 100 object.
  const std::vector<Complex> points = {{1.0f, 0.0f}, {0.0f, -1.0f}, {2.2f, 0.0f}, {2.25f, 0.0f}, {-0.5f, 0.5f}};
  const auto picture = display.refresh(queueOf(points), queueOf({}), "600 BPS LONG", ringsP(), 120, 100);
  const auto green = pixelsOf(picture, ConstellationDisplay::kRingARgb);
  auto has = [&](int x, int y) {
    return std::any_of(green.begin(), green.end(), [&](const auto& p) { return p.x == x && p.y == y; });
  };
  EXPECT_TRUE(has(85, 50));
  EXPECT_TRUE(has(60, 25));
  EXPECT_TRUE(has(115, 50));   // 5 pixels from the edge: drawn
  EXPECT_FALSE(has(116, 50));  // 4 pixels from the edge: not
  EXPECT_TRUE(has(48, 62));    // truncated toward zero
}

TEST(ConstellationDisplay, RingsAndColoursFollowTheOptions) {
  const std::vector<Complex> a = {{0.2f, 0.2f}}, b = {{-0.2f, -0.2f}};
  struct Case {
    DisplayOptions options;
    std::size_t green, red, blue, orange;
  };
  DisplayOptions p, e, bk, bo;
  p.p = 1;
  e.e = 1;
  bk.b = 1;
  bk.k = 1;
  bo.b = 1;
  // The two points lie in opposite quadrants, so the rings cannot share a pixel. Option e shows
  // ring B alone; b shows both rings, and k beside it changes only ring B's colour.
  for (const Case& c : {Case{p, 1, 1, 0, 0}, Case{e, 0, 0, 0, 1}, Case{bk, 1, 0, 1, 0}, Case{bo, 1, 0, 0, 1}}) {
    ConstellationDisplay display;
    const auto picture = display.refresh(queueOf(a), queueOf(b), "2400 BPS LONG", c.options, 202, 202);
    // Slot 0 of each ring holds the point; every other slot is the zero pixel, outside.
    EXPECT_EQ(pixelsOf(picture, ConstellationDisplay::kRingARgb).size(), c.green);
    EXPECT_EQ(pixelsOf(picture, ConstellationDisplay::kRingBPRgb).size(), c.red);
    EXPECT_EQ(pixelsOf(picture, ConstellationDisplay::kRingBKeyedRgb).size(), c.blue);
    EXPECT_EQ(pixelsOf(picture, ConstellationDisplay::kRingBRgb).size(), c.orange);
  }
}

TEST(ConstellationDisplay, WalshModesNeverFillRingBAndScaleLimitsTheSlotsDrawn) {
  ConstellationDisplay display;
  DisplayOptions e;
  e.e = 1;
  // Option e draws ring B only, so an empty picture means that the second queue's point never
  // reached that ring in this mode.
  auto picture = display.refresh(queueOf({{0.1f, 0.1f}}), queueOf({{0.3f, 0.3f}}), "75 BPS SHORT", e, 202, 202);
  EXPECT_TRUE(picture.pixels.empty());

  // 300 distinct points: with a scale of 250 only slots 0..249 are drawn.
  std::vector<Complex> many;
  // At r = 50 the points run from 45 pixels left of the centre to 44 right of it, so none is
  // clipped in the wide object. Neighbours are only 0.3 pixels apart and often share a position,
  // yet each slot gives its own pixel entry, so the count is exactly the scale.
  for (int i = 0; i < 300; ++i) many.push_back({-0.9f + 0.006f * static_cast<float>(i), 0.0f});
  DisplayOptions p = ringsP();
  p.scale = 250;
  // A new display starts with empty rings, so the points of the first refresh cannot add to the
  // count.
  ConstellationDisplay fresh;
  picture = fresh.refresh(queueOf(many), queueOf({}), "600 BPS LONG", p, 2000, 200);
  EXPECT_EQ(pixelsOf(picture, ConstellationDisplay::kRingARgb).size(), 250u);
}

}  // namespace
}  // namespace rqvel
