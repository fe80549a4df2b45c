/*
 * Tests the decision-feedback equaliser alone and through the steps that drive it. Each symbol
 * follows one order: filter computes the output and keeps its input, update moves the taps using
 * that kept input and the error, and pushFeedback then shifts the symbol into the feedback part
 * for the next output. The tests cover convergence over a multipath channel, agreement with a
 * plainly written recursion, the weight of decided against known symbols, the two resets, and the
 * sign error count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "modem/rx/demapper.h"
#include "modem/rx/equaliser.h"
#include "modem/rx/equaliser_steps.h"
#include "modem/rx/soft_bits.h"
#include "modem/tables.h"
#include "symbol_channel.h"

namespace rqvel {
namespace {

// The strongest path is second, with weaker ones on both sides. The others carry 0.735 of the
// total power of 1.735, about 42 %, so an equaliser that merely passes the main path through would
// not do.
const std::vector<Complex> kMultipath = {Complex(0.5f, 0), Complex(1, 0), Complex(0.5f, 0), Complex(0, 0),
                                         Complex(0.1f, 0.2f), Complex(0.25f, -0.3f), Complex(0.15f, -0.1f)};

// The order of the members matters: steps is built from references to the three above it, and
// being last it is also destroyed first.
struct Rig {
  std::unique_ptr<ModemContext> ctx = std::make_unique<ModemContext>();
  std::unique_ptr<RxShared> shared = std::make_unique<RxShared>();
  std::unique_ptr<DataDecoder> decoder = std::make_unique<DataDecoder>(*ctx);
  std::unique_ptr<EqualiserSteps> steps = std::make_unique<EqualiserSteps>(*ctx, *shared, *decoder);
};

TEST(EqualiserDfe, ConvergesOnAMultipathChannelAndDecidesDataCorrectly) {
  std::mt19937 rng(5);
  std::vector<int> points(2000);
  for (auto& p : points) p = static_cast<int>(rng() % 8);
  const std::vector<Complex> x = throughChannel(points, kMultipath, 0.005f, 1);
  Rig rig;
  rig.decoder->configureBuffers(kMode2400Short);
  rig.steps->setMode(kMode2400Short, DemapperKind::Psk8);
  rig.steps->equaliser().reset();
  // The input has two samples per symbol, so the window moves on by two for each known point.
  for (int k = 0; k < 300; ++k) rig.steps->trainingStep(&x[2 * k], kConstellation[points[k]]);
  // Trained: the output is close to the scaled known symbol.
  double err = 0;
  // Taken after 300 symbols, when early sign errors are already counted. The final comparison
  // therefore demands none in the last 100 known symbols, and none added by the decided ones.
  const int signErrorsWhileTraining = rig.shared->knownSignErrors;
  for (int k = 300; k < 400; ++k) {
    const Complex y = rig.steps->trainingStep(&x[2 * k], kConstellation[points[k]]);
    err += std::norm(y - kKnownScale * kConstellation[points[k]]);
  }
  EXPECT_LT(std::sqrt(err / 100) / kKnownScale, 0.15);
  // Decision-directed from here on (no scrambling: s = 1): every decision is right.
  Complex decided[2400];
  // Empties the queue, so that each take in the loop below returns the point decided in that same
  // step.
  rig.shared->display2.take(decided, 2400);
  int wrong = 0;
  for (int k = 400; k < 2000; ++k) {
    rig.steps->equaliserStep(&x[2 * k], Complex(1, 0));
    Complex p;
    ASSERT_EQ(rig.shared->display2.take(&p, 1), 1);
    // The display shows a decision as 1.25 times its point. Neighbouring 8-PSK points are then
    // about 0.96 apart, so the tolerance absorbs rounding only and a wrong decision cannot slip
    // through.
    wrong += std::abs(p - 1.25f * kConstellation[points[k]]) > 1e-4f;
    // Happens at k = 480, 960, 1440 and 1920. Decisions must stay right although the factorisation
    // starts afresh, because the taps are kept.
    if (k % 480 == 0) rig.steps->equaliser().resetRlsState();
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(rig.shared->knownSymbols, 400);
  EXPECT_EQ(rig.shared->knownSignErrors, signErrorsWhileTraining);
}

// The update written out plainly with complex numbers, row-major U, as a reference for the
// split, transposed and vectorised production code.
struct ReferenceUd {
  // The 40 taps are 32 input samples followed by 8 fed-back symbols. U is upper triangular with an
  // implied diagonal of ones, so only U[j][i] with j < i is used.
  Complex taps[40]{}, x[40]{}, U[40][40]{};
  float D[40], alpha[41];
  ReferenceUd() {
    for (float& d : D) d = 1.0f;
    alpha[0] = 0.008f;
  }
  // noiseScale: the observation noise against a known symbol's (a decided symbol's is larger).
  void update(Complex e, float noiseScale = 1.0f) {
    alpha[0] = 0.008f * noiseScale;
    Complex f[40], g[40];
    for (int i = 0; i < 40; ++i) {
      f[i] = std::conj(x[i]);
      for (int j = 0; j < i; ++j) f[i] += U[j][i] * std::conj(x[j]);
    }
    for (int i = 0; i < 40; ++i) g[i] = D[i] * f[i];
    // A running sum: alpha[0] is the noise, and each tap adds its share, so alpha[40] is the whole
    // expected power of the error.
    for (int i = 1; i <= 40; ++i) alpha[i] = alpha[i - 1] + D[i - 1] * std::norm(f[i - 1]);
    const float a = 0.007f, b = a * alpha[40];
    float k = 1.0f / (alpha[1] + b);
    // The factor 1 + a lets old input fade. A tap that sees no input has equal alphas on both
    // sides, so its D grows by 0.7 % per update, to about 4 times after 200, and it stays ready to
    // adapt.
    D[0] = D[0] * (1 + a) * (alpha[0] + b) * k;
    for (int j = 1; j < 40; ++j) {
      // Needs k from the previous column, so it must come before k is replaced on the next line.
      const Complex lambda = -f[j] * k;
      k = 1.0f / (alpha[j + 1] + b);
      D[j] = D[j] * (1 + a) * (alpha[j] + b) * k;
      for (int m = 0; m < j; ++m) {
        // The old element is saved because g[m] must be built from it and not from the new one.
        // g[j] is still plain D[j] * f[j] here, since earlier columns changed only entries below
        // their own index.
        const Complex u = U[m][j];
        U[m][j] = u + lambda * std::conj(g[m]);
        g[m] = g[m] + g[j] * std::conj(u);
      }
    }
    // After the last column k is 1 / (alpha[40] + b), which turns g into the gain.
    for (int i = 0; i < 40; ++i) taps[i] += k * (e * g[i]);
  }
};

TEST(EqualiserDfe, UpdateMatchesThePlainUdRecursion) {
  Equaliser eq;
  ReferenceUd ref;
  std::mt19937 rng(4);
  std::normal_distribution<float> n(0.0f, 0.3f);
  std::vector<Complex> x(32);
  for (int step = 0; step < 200; ++step) {
    for (auto& z : x) z = Complex(n(rng), n(rng));
    const Complex y = eq.filter(x.data());
    for (int i = 0; i < 32; ++i) ref.x[i] = x[i];
    Complex yr(0, 0);
    for (int i = 0; i < 40; ++i) yr += ref.taps[i] * ref.x[i];
    ASSERT_LT(std::abs(y - yr), 1e-3f * (1.0f + std::abs(yr))) << step;
    // Runs of decided symbols between known ones, as in the data frames.
    const Complex r = 0.015f * kConstellation[step % 8];
    const float noiseScale = step % 3 == 0 ? 1.0f : Equaliser::kDecidedNoiseScale;
    eq.update(r - y, noiseScale);
    // The reference uses its own output yr for the error, so the two recursions run independently
    // and any difference can build up over the 200 steps.
    ref.update(r - yr, noiseScale);
    eq.pushFeedback(r);
    // Runs downwards so that each value is copied before it is overwritten; index 32 is then free
    // for the newest symbol.
    for (int i = 39; i > 32; --i) ref.x[i] = ref.x[i - 1];
    ref.x[32] = r;
  }
  for (int i = 0; i < 40; ++i) EXPECT_LT(std::abs(eq.taps()[i] - ref.taps[i]), 1e-3f * (1.0f + std::abs(ref.taps[i]))) << i;
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(eq.diagonal()[i], ref.D[i], 1e-3f * (1.0f + ref.D[i])) << i;
  EXPECT_LT(std::abs(eq.upper(3, 17) - ref.U[3][17]), 1e-3f * (1.0f + std::abs(ref.U[3][17])));
}

// The same error on the same input: a decided symbol's update goes the same way as a known
// one's but moves the taps less, and the next known symbol is trained at full weight again.
TEST(EqualiserDfe, ADecidedSymbolMovesTheTapsLessThanAKnownOne) {
  std::mt19937 rng(9);
  std::normal_distribution<float> n(0.0f, 0.3f);
  std::vector<Complex> x(32);
  Equaliser known, decided;
  for (int step = 0; step < 60; ++step) {
    for (auto& z : x) z = Complex(n(rng), n(rng));
    const Complex r = 0.01f * kConstellation[step % 8];
    known.update(r - known.filter(x.data()));
    decided.update(r - decided.filter(x.data()));
    known.pushFeedback(r);
    decided.pushFeedback(r);
  }
  // Both had identical input and full weight so far, so they must match exactly; this lets one
  // copy of the taps serve as the starting point for both.
  ASSERT_EQ(known.taps(), decided.taps());
  for (auto& z : x) z = Complex(n(rng), n(rng));
  const auto before = known.taps();
  const Complex e(0.004f, -0.003f);
  known.filter(x.data());
  decided.filter(x.data());
  known.update(e);
  decided.update(e, Equaliser::kDecidedNoiseScale);
  double knownStep = 0.0, decidedStep = 0.0, along = 0.0;
  for (int i = 0; i < Equaliser::kTaps; ++i) {
    const Complex a = known.taps()[i] - before[i], b = decided.taps()[i] - before[i];
    knownStep += std::norm(a);
    decidedStep += std::norm(b);
    along += (std::conj(a) * b).real();
  }
  EXPECT_GT(knownStep, 0.0);
  // These are squared lengths, so the decided step must be shorter than about 71 % of the known
  // one.
  EXPECT_LT(decidedStep, 0.5 * knownStep);
  // Bounds the cosine between the two steps. In the recursion above, the noise changes the final k
  // but not the final g, so only the length should differ.
  EXPECT_GT(along, 0.99 * std::sqrt(knownStep * decidedStep));
}

TEST(EqualiserDfe, ZeroErrorLeavesTheTapsButMovesTheFactorisation) {
  Equaliser eq;
  std::vector<Complex> x(32, Complex(0.3f, -0.2f));
  eq.filter(x.data());
  eq.update(Complex(0.01f, 0.0f));
  const auto taps = eq.taps();
  eq.filter(x.data());
  const auto d = eq.diagonal();
  // The tap step is proportional to the error and vanishes here, while D and U depend on the input
  // alone and still move.
  eq.update(Complex(0.0f, 0.0f));
  EXPECT_EQ(eq.taps(), taps);
  EXPECT_NE(eq.diagonal(), d);
  eq.resetRlsState();
  for (float v : eq.diagonal()) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(eq.upper(0, 1), Complex(0, 0));
  EXPECT_EQ(eq.taps(), taps);  // taps survive the block-end reset
  eq.reset();
  for (const Complex& t : eq.taps()) EXPECT_EQ(t, Complex(0, 0));
}

TEST(EqualiserDfe, FeedbackLineShiftsNewestIntoTheFirstFeedbackTap) {
  Equaliser eq;
  // Nine values go into eight places, so the 1 drops out and the line reads 9, 8, ... 2.
  for (int i = 1; i <= 9; ++i) eq.pushFeedback(Complex(static_cast<float>(i), 0));
  const auto& in = eq.input();
  for (int j = 0; j < 8; ++j) EXPECT_EQ(in[32 + j].real(), static_cast<float>(9 - j));
}

TEST(EqualiserDfe, KnownSymbolSignErrorsCountStrictlyOppositeRealParts) {
  Rig rig;
  rig.steps->setMode(kMode600Short, DemapperKind::Bpsk);
  rig.steps->equaliser().reset();
  std::vector<Complex> x(64, Complex(0, 0));
  // Zero taps: output 0, real part exactly 0, not a sign error.
  rig.steps->trainingStep(x.data(), Complex(1, 0));
  EXPECT_EQ(rig.shared->knownSignErrors, 0);
  EXPECT_EQ(rig.shared->knownSymbols, 1);
  // Train towards +1 on a constant input, then ask for -1: the output is still positive.
  for (int i = 0; i < 50; ++i) {
    std::vector<Complex> in(64, Complex(1, 0));
    rig.steps->trainingStep(in.data(), Complex(1, 0));
  }
  std::vector<Complex> in(64, Complex(1, 0));
  // Taken just before the step, so that errors during the training above cannot affect the result.
  const int before = rig.shared->knownSignErrors;
  rig.steps->trainingStep(in.data(), Complex(-1, 0));
  EXPECT_EQ(rig.shared->knownSignErrors, before + 1);
}

}  // namespace
}  // namespace rqvel
