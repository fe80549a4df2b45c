// The constellation display's model: two rings of the last 5000 pixel positions, filled from
// the receiver's two display queues every 100 ms, and the picture of one refresh (reference
// lines for the mode being received and the points of the chosen ring slots). A refresh that
// brings no points shows the last picture again, dimmer by a tenth each time, so that a sparse
// signal fades out over a second instead of blinking. The view only paints the picture.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "common/console_view.h"
#include "modem/modem_types.h"

namespace rqvel {

struct DisplayOptions {
  int p = 0;  // rings A and B, B in red
  int e = 0;  // ring B only
  int b = 0;  // rings A and B
  int k = 0;  // ring B's colour under E or B
  int scale = 1000;  // ring slots drawn
};

class ConstellationDisplay {
 public:
  static constexpr int kRingSize = 5000;
  static constexpr int kTransferPoints = 2400;
  static constexpr int kEdgeMargin = 5;
  static constexpr uint32_t kReferenceRgb = 0xC8C800;
  static constexpr uint32_t kRingARgb = 0x32CD32;
  static constexpr uint32_t kRingBPRgb = 0xFF0000;
  static constexpr uint32_t kRingBKeyedRgb = 0xC8C8FF;
  static constexpr uint32_t kRingBRgb = 0xFF4500;

  // Takes up to kTransferPoints points into `out`, oldest first, and returns the count.
  using PointSource = std::function<int(Complex* out, int max)>;

  static constexpr int kFadeRefreshes = 10;  // about a second at 100 ms

  // One refresh of a display object of width x height pixels. Nothing is taken from the
  // second queue when the first is empty; the picture is then the last one faded (black once
  // it has faded out, or when there was none at this size).
  ConstellationPicture refresh(const PointSource& queue1, const PointSource& queue2, std::string_view rxModeName,
                               const DisplayOptions& options, int width, int height);

  struct Pixel {
    int x = 0, y = 0;
  };
  const std::array<Pixel, kRingSize>& ringA() const { return ringA_; }
  const std::array<Pixel, kRingSize>& ringB() const { return ringB_; }

 private:
  std::array<Pixel, kRingSize> ringA_{};
  std::array<Pixel, kRingSize> ringB_{};
  int writeA_ = 0;
  int writeB_ = 0;
  std::array<Complex, kTransferPoints> transfer1_{};
  std::array<Complex, kTransferPoints> transfer2_{};
  ConstellationPicture last_;
  int refreshesWithoutPoints_ = 0;

  ConstellationPicture fadedLast(int width, int height);
};

// A colour dimmed to `brightness` (0 black .. 1 unchanged).
uint32_t dimmed(uint32_t rgb, float brightness);

// The reference lines drawn under the points for a receive mode's name.
std::vector<ConstellationLine> referenceLines(std::string_view rxModeName, int cx, int cy, int r);

}  // namespace rqvel
