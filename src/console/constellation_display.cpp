#include "constellation_display.h"

#include <algorithm>

namespace rqvel {
namespace {

bool isModeAmong(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isWalshMode(std::string_view name) { return name == "75 BPS SHORT" || name == "75 BPS LONG"; }

}  // namespace

std::vector<ConstellationLine> referenceLines(std::string_view name, int cx, int cy, int r) {
  const bool bpsk = isModeAmong(name, {"75 BPS SHORT", "75 BPS LONG", "150 BPS SHORT", "150 BPS LONG", "300 BPS SHORT",
                                       "300 BPS LONG", "600 BPS SHORT", "600 BPS LONG"});
  const bool qpsk = isModeAmong(name, {"1200 BPS SHORT", "1200 BPS LONG"});
  const bool psk8 = isModeAmong(name, {"2400 BPS VOICE", "2400 BPS SHORT", "2400 BPS LONG", "4800 BPS UNCODED"});
  std::vector<ConstellationLine> lines;
  // An unknown mode name gets no lines; known ones get one, two or four.
  if (!bpsk && !qpsk && !psk8) return lines;
  lines.push_back({cx + r, cy, cx - r, cy});
  if (bpsk) return lines;
  lines.push_back({cx, cy + r, cx, cy - r});
  if (qpsk) return lines;
  // Cosine of 45 degrees, cut to whole pixels: r = 100 gives 70.
  const int d = static_cast<int>(0.707 * r);
  lines.push_back({cx + d, cy + d, cx - d, cy - d});
  lines.push_back({cx + d, cy - d, cx - d, cy + d});
  return lines;
}

uint32_t dimmed(uint32_t rgb, float brightness) {
  auto channel = [&](int shift) {
    return static_cast<uint32_t>(static_cast<float>((rgb >> shift) & 0xFF) * brightness) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

ConstellationPicture ConstellationDisplay::fadedLast(int width, int height) {
  ConstellationPicture picture;
  picture.width = width;
  picture.height = height;
  picture.lineRgb = kReferenceRgb;
  ++refreshesWithoutPoints_;
  if (refreshesWithoutPoints_ >= kFadeRefreshes || last_.width != width || last_.height != height) return picture;
  const float brightness = 1.0f - static_cast<float>(refreshesWithoutPoints_) / kFadeRefreshes;
  picture.lineRgb = dimmed(last_.lineRgb, brightness);
  picture.lines = last_.lines;
  picture.pixels = last_.pixels;
  for (ConstellationPixel& p : picture.pixels) p.rgb = dimmed(p.rgb, brightness);
  return picture;
}

ConstellationPicture ConstellationDisplay::refresh(const PointSource& queue1, const PointSource& queue2,
                                                   std::string_view rxModeName, const DisplayOptions& options,
                                                   int width, int height) {
  ConstellationPicture picture;
  picture.width = width;
  picture.height = height;
  picture.lineRgb = kReferenceRgb;
  const int count1 = queue1 ? queue1(transfer1_.data(), kTransferPoints) : 0;
  if (count1 <= 0) return fadedLast(width, height);
  const int count2 = queue2 ? queue2(transfer2_.data(), kTransferPoints) : 0;

  const int cx = width / 2, cy = height / 2, r = height / 4;
  picture.lines = referenceLines(rxModeName, cx, cy, r);

  auto toPixel = [&](Complex point) {
    return Pixel{cx + static_cast<int>(point.real() * static_cast<float>(r)),
                 cy + static_cast<int>(point.imag() * static_cast<float>(r))};
  };
  // Ring B shows the second queue only beside a light first one, and never for the Walsh modes.
  const bool fillB = !isWalshMode(rxModeName) && count1 < 1900;
  for (int i = 0; i < count1; ++i) {
    ringA_[writeA_] = toPixel(transfer1_[i]);
    writeA_ = (writeA_ + 1) % kRingSize;
    if (fillB && i < count2) {
      ringB_[writeB_] = toPixel(transfer2_[i]);
      writeB_ = (writeB_ + 1) % kRingSize;
    }
  }

  auto inside = [&](const Pixel& p) {
    return p.x >= kEdgeMargin && p.x <= width - kEdgeMargin && p.y >= kEdgeMargin && p.y <= height - kEdgeMargin;
  };
  const bool drawA = options.p == 1 || options.b == 1;
  const bool drawBRed = options.p == 1;
  const bool drawBOther = options.e == 1 || options.b == 1;
  const uint32_t otherRgb = options.k == 1 ? kRingBKeyedRgb : kRingBRgb;
  const int slots = std::clamp(options.scale, 0, kRingSize);
  for (int k = 0; k < slots; ++k) {
    if (drawA && inside(ringA_[k])) picture.pixels.push_back({ringA_[k].x, ringA_[k].y, kRingARgb});
    if (!inside(ringB_[k])) continue;
    if (drawBRed) picture.pixels.push_back({ringB_[k].x, ringB_[k].y, kRingBPRgb});
    if (drawBOther) picture.pixels.push_back({ringB_[k].x, ringB_[k].y, otherRgb});
  }
  last_ = picture;
  refreshesWithoutPoints_ = 0;
  return picture;
}

}  // namespace rqvel
