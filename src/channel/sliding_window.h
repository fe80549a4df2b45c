// The newest N samples of a stream, always readable as one contiguous array (oldest first):
// every sample is stored twice, N apart, so no FIR has to wrap around a ring.
#pragma once

#include <cstddef>
#include <vector>

namespace rqvel::channel {

template <typename T>
class SlidingWindow {
 public:
  explicit SlidingWindow(int length) : length_(length), buffer_(2 * static_cast<std::size_t>(length), T{}) {}

  void push(T x) {
    buffer_[pos_] = x;
    buffer_[pos_ + length_] = x;
    if (++pos_ == length_) pos_ = 0;
  }
  // window()[length()-1] is the newest sample, window()[0] the one pushed length()-1 before it.
  const T* window() const { return buffer_.data() + pos_; }
  int length() const { return length_; }

 private:
  int length_;
  int pos_ = 0;
  std::vector<T> buffer_;
};

// Taps in time order (taps[0] weighs the newest sample) turned into weights in window order.
inline std::vector<float> windowOrder(std::vector<float> taps) {
  return {taps.rbegin(), taps.rend()};
}

}  // namespace rqvel::channel
