#include "backward_pass.h"

#include <algorithm>
#include <cmath>

namespace rqvel {

namespace {

// Error power of each direction over one run of known steps.
struct Noise {
  float forward = -1.0f;
  float backward = -1.0f;
};

int runEnd(const std::vector<BackwardPass::Step>& steps, int from) {
  int end = from;
  while (end < static_cast<int>(steps.size()) && steps[end].known == steps[from].known) ++end;
  return end;
}

Noise knownNoise(const std::vector<BackwardPass::Step>& steps, int from, int to) {
  Noise n{0.0f, 0.0f};
  for (int i = from; i < to; ++i) {
    n.forward += std::norm(steps[i].reference - steps[i].forward);
    n.backward += std::norm(steps[i].reference - steps[i].backward);
  }
  const float count = static_cast<float>(std::max(1, to - from));
  return {n.forward / count, n.backward / count};
}

// Share of the backward output when the directions' error powers are f and b.
float backwardWeight(float f, float b) {
  // Keeps two clean directions (both errors near 0) at an even mix.
  constexpr float kTiny = 1e-12f;
  const float w = (f + kTiny) / (f + b + 2.0f * kTiny);
  return std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.5f;
}

}  // namespace

void BackwardPass::add(const Complex* window, bool known, Complex reference, Complex forward) {
  Step s;
  std::copy(window, window + kWindow, s.window.begin());
  s.known = known;
  s.reference = reference;
  s.forward = forward;
  steps_.push_back(s);
}

void BackwardPass::run(const Equaliser& forward, DemapperKind kind) {
  if (steps_.empty()) return;
  walkBackwards(forward, kind);
  mix();
}

void BackwardPass::walkBackwards(const Equaliser& forward, DemapperKind kind) {
  backward_.startAsReverseOf(forward);
  std::array<Complex, kWindow> reversed;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    Step& s = *it;
    std::reverse_copy(s.window.begin(), s.window.end(), reversed.begin());
    s.backward = backward_.filter(reversed.data());
    if (s.known) {
      backward_.update(s.reference - s.backward);
      backward_.pushFeedback(s.reference);
    } else {
      const SymbolDecision d = demap(kind, s.backward, s.reference);
      backward_.update(d.e, Equaliser::kDecidedNoiseScale);
      backward_.pushFeedback(d.r);
    }
  }
}

void BackwardPass::mix() {
  const int n = static_cast<int>(steps_.size());
  Noise before{lastForwardNoise_, -1.0f};
  for (int k = 0; k < n;) {
    // A data group (possibly empty) and the known steps after it.
    const int dataEnd = steps_[k].known ? k : runEnd(steps_, k);
    const int knownEnd = dataEnd < n ? runEnd(steps_, dataEnd) : n;
    const Noise after = dataEnd < n ? knownNoise(steps_, dataEnd, knownEnd) : before;
    // Each direction's noise runs from the probes before the group to those after it.
    const float f0 = before.forward >= 0.0f ? before.forward : after.forward;
    const float b0 = before.backward >= 0.0f ? before.backward : after.backward;
    for (int i = k; i < dataEnd; ++i) {
      const float t = (static_cast<float>(i - k) + 0.5f) / static_cast<float>(dataEnd - k);
      const float w = backwardWeight((1.0f - t) * f0 + t * after.forward, (1.0f - t) * b0 + t * after.backward);
      steps_[i].mixed = (1.0f - w) * steps_[i].forward + w * steps_[i].backward;
    }
    // The known steps' mix only measures the noise that scales the soft bits, and that must
    // stay pessimistic where one direction went wrong (see the header).
    for (int i = dataEnd; i < knownEnd; ++i) steps_[i].mixed = 0.5f * (steps_[i].forward + steps_[i].backward);
    before = after;
    k = knownEnd;
  }
  if (before.forward >= 0.0f) lastForwardNoise_ = before.forward;
}

}  // namespace rqvel
