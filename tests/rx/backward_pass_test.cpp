#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modem/rx/backward_pass.h"
#include "modem/rx/demapper.h"
#include "modem/rx/equaliser.h"
#include "modem/tables.h"
#include "symbol_channel.h"

namespace rqvel {
namespace {

constexpr int kGroups = 10, kData = 32, kProbes = 16;

const std::vector<Complex> kSmear = {Complex(0.3f, 0), Complex(1, 0), Complex(0.3f, 0)};
const std::vector<Complex> kEcho = {Complex(0.3f, 0), Complex(1, 0),       Complex(0.3f, 0),    Complex(0, 0),
                                    Complex(0, 0),    Complex(0.3f, 0.4f), Complex(0.2f, -0.1f)};

struct Frame {
  std::vector<int> points;
  std::vector<Complex> x;
  Equaliser forward;  // trained on the symbols before the frame
  int first = 0;      // the frame's first symbol
  static bool known(int step) { return step % (kData + kProbes) >= kData; }
  Complex reference(int step) const { return kKnownScale * kConstellation[points[first + step]]; }
  const Complex* window(int step) const { return &x[2 * (first + step)]; }
};

Frame trainedFrame(unsigned seed, const std::vector<Complex>& channel = kEcho) {
  Frame f;
  f.first = 400;
  std::mt19937 rng(seed);
  f.points.resize(f.first + kGroups * (kData + kProbes));
  for (auto& p : f.points) p = static_cast<int>(rng() % 8);
  f.x = throughChannel(f.points, channel, 0.004f, seed);
  f.forward.reset();
  f.forward.setLeak(0.013f);
  for (int k = 0; k < f.first; ++k) {
    const Complex r = kKnownScale * kConstellation[f.points[k]];
    f.forward.update(r - f.forward.filter(&f.x[2 * k]));
    f.forward.pushFeedback(r);
  }
  return f;
}

int wrongDecisions(const Frame& f, const BackwardPass& pass, Complex BackwardPass::Step::*output) {
  int wrong = 0;
  for (int i = 0; i < static_cast<int>(pass.steps().size()); ++i)
    if (!Frame::known(i)) wrong += demap(DemapperKind::Psk8, pass.steps()[i].*output, Complex(1, 0)).point != f.points[f.first + i];
  return wrong;
}

// The whole frame walked with useless forward outputs (points at random).
BackwardPass backwardOnly(const Frame& f) {
  std::mt19937 rng(11);
  BackwardPass pass;
  pass.begin();
  for (int i = 0; i < kGroups * (kData + kProbes); ++i) {
    const Complex useless = kKnownScale * kConstellation[rng() % 8];
    if (Frame::known(i))
      pass.addKnown(f.window(i), f.reference(i), useless);
    else
      pass.addData(f.window(i), Complex(1, 0), useless);
  }
  pass.run(f.forward, DemapperKind::Psk8);
  return pass;
}

TEST(BackwardPass, WalksAFrameBackwardsAndDecidesEverySymbol) {
  // The backward walk must learn to feed back the later symbols on the last probe group, and
  // then decide the data right up to the frame's start; the mix must lean on it.
  const Frame f = trainedFrame(3);
  const BackwardPass pass = backwardOnly(f);
  EXPECT_EQ(wrongDecisions(f, pass, &BackwardPass::Step::backward), 0);
  EXPECT_EQ(wrongDecisions(f, pass, &BackwardPass::Step::mixed), 0);
}

TEST(BackwardPass, StartsFromTheForwardTapsTurnedRound) {
  // Without an echo the forward equaliser needs no feedback, so the backward walk's very first
  // output, before it has trained on anything, is already the forward one's answer.
  const Frame f = trainedFrame(6, kSmear);
  const BackwardPass pass = backwardOnly(f);
  const int last = kGroups * (kData + kProbes) - 1;
  EXPECT_LT(std::abs(pass.steps()[last].backward - f.reference(last)) / kKnownScale, 0.1f);
}

TEST(BackwardPass, TheMixLeansOnTheDirectionThatFitsTheProbes) {
  const Frame f = trainedFrame(4);
  std::mt19937 rng(9);
  std::normal_distribution<float> n(0.0f, 0.02f);
  // The forward outputs are exact, the windows only noise (the backward walk has nothing to
  // equalise): every mixed decision must still be right.
  BackwardPass pass;
  pass.begin();
  std::array<Complex, 32> noise;
  for (int i = 0; i < kGroups * (kData + kProbes); ++i) {
    for (auto& z : noise) z = Complex(n(rng), n(rng));
    if (Frame::known(i))
      pass.addKnown(noise.data(), f.reference(i), f.reference(i));
    else
      pass.addData(noise.data(), Complex(1, 0), f.reference(i));
  }
  pass.run(f.forward, DemapperKind::Psk8);
  EXPECT_GT(wrongDecisions(f, pass, &BackwardPass::Step::backward), kGroups * kData / 2) << "noise decides at random";
  EXPECT_EQ(wrongDecisions(f, pass, &BackwardPass::Step::mixed), 0);
  // The probes' mix, which sets the soft bits' scale, must still show that one walk failed:
  // a group where it did is worth less to the decoder than a clean one.
  double probeError = 0.0;
  int probes = 0;
  for (int i = 0; i < kGroups * (kData + kProbes); ++i)
    if (Frame::known(i)) probeError += std::norm(pass.steps()[i].mixed - f.reference(i)), ++probes;
  EXPECT_GT(probeError / probes / (kKnownScale * kKnownScale), 0.2);
}

}  // namespace
}  // namespace rqvel
