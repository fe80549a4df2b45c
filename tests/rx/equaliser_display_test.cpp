// What the equaliser steps show on the constellation display, option by option.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modem/rx/equaliser_steps.h"
#include "modem/tables.h"

namespace rqvel {
namespace {

struct Rig {
  std::unique_ptr<ModemContext> ctx = std::make_unique<ModemContext>();
  std::unique_ptr<RxShared> shared = std::make_unique<RxShared>();
  std::unique_ptr<DataDecoder> decoder = std::make_unique<DataDecoder>(*ctx);
  std::unique_ptr<EqualiserSteps> steps = std::make_unique<EqualiserSteps>(*ctx, *shared, *decoder);
  std::vector<Complex> x = std::vector<Complex>(64, Complex(0.5f, 0.25f));
  Rig(int mode, DemapperKind kind) {
    decoder->configureBuffers(mode);
    steps->setMode(mode, kind);
    steps->equaliser().reset();
    // A little training so that the outputs are not all zero.
    for (int i = 0; i < 5; ++i) steps->trainingStep(x.data(), Complex(1, 0));
    Complex sink[2400];
    shared->display1.take(sink, 2400);
    shared->display2.take(sink, 2400);
  }
  std::vector<Complex> take2() {
    std::vector<Complex> v(2400);
    v.resize(shared->display2.take(v.data(), 2400));
    return v;
  }
  std::vector<Complex> take1() {
    std::vector<Complex> v(2400);
    v.resize(shared->display1.take(v.data(), 2400));
    return v;
  }
};

TEST(EqualiserDisplay, SecondQueueShowsDataOrKnownOutputsByOptions) {
  struct Row {
    int e, b, k;
    size_t perDataStep, perKnownStep;
  };
  // Decided point always; raw output of data symbols with (E or B) and K, of known symbols
  // with (E or B) and not K.
  const Row rows[] = {{0, 0, 0, 1, 0}, {0, 0, 1, 1, 0}, {1, 0, 1, 2, 0}, {0, 1, 1, 2, 0},
                      {1, 0, 0, 1, 1}, {0, 1, 0, 1, 1}, {1, 1, 0, 1, 1}};
  for (const Row& r : rows) {
    Rig rig(kMode2400Short, DemapperKind::Psk8);
    rig.ctx->options.optE = r.e;
    rig.ctx->options.optB = r.b;
    rig.ctx->options.optK = r.k;
    rig.steps->equaliserStep(rig.x.data(), Complex(1, 0));
    const auto data = rig.take2();
    EXPECT_EQ(data.size(), r.perDataStep) << r.e << r.b << r.k;
    if (!data.empty()) {
      EXPECT_NEAR(std::abs(data[0]), 1.25f, 1e-3f);  // 125 * 0.01 * point
    }
    const Complex y = rig.steps->trainingStep(rig.x.data(), Complex(1, 0));
    const auto known = rig.take2();
    ASSERT_EQ(known.size(), r.perKnownStep) << r.e << r.b << r.k;
    if (!known.empty()) {
      EXPECT_EQ(known[0], 125.0f * y);
    }
  }
}

TEST(EqualiserDisplay, RawOutputsOnlyInTheEqualisedModes) {
  Rig rig(kMode75Short, DemapperKind::Bpsk);
  rig.ctx->options.optE = 1;
  rig.steps->trainingStep(rig.x.data(), Complex(1, 0));
  EXPECT_TRUE(rig.take2().empty());
}

TEST(EqualiserDisplay, FirstQueueShowsDescrambledOrRawOutputs) {
  const Complex s = kConstellation[2];
  for (int opt8psk : {0, 1})
    for (DemapperKind kind : {DemapperKind::Bpsk, DemapperKind::Qpsk, DemapperKind::Psk8}) {
      Rig rig(kMode600Short, kind);
      rig.ctx->options.opt8psk = opt8psk;
      const Complex y = rig.steps->equaliser().filter(rig.x.data());
      rig.steps->equaliserStep(rig.x.data(), s);
      const auto shown = rig.take1();
      ASSERT_EQ(shown.size(), 1u);
      // The 8PSK option shows BPSK and QPSK outputs before de-scrambling; 8-PSK is always de-scrambled.
      const bool raw = opt8psk && kind != DemapperKind::Psk8;
      const Complex expected = raw ? 125.0f * y : 125.0f * (y * std::conj(s));
      EXPECT_LT(std::abs(shown[0] - expected), 1e-4f) << opt8psk << static_cast<int>(kind);
    }
}

TEST(EqualiserDisplay, UncodedModeSendsThreeBitsMostSignificantFirstAndNothingToTheDeinterleaver) {
  Rig rig(kMode4800Uncoded, DemapperKind::Psk8);
  std::vector<int> bytes;
  rig.ctx->byteSink = [&](int b) { bytes.push_back(b); };
  rig.decoder->restart(kMode4800Uncoded);
  // Outputs placed exactly on points 5 (bits 111), 0 (000), 2 (011): 111 000 01 -> 0xE1.
  const int points[] = {5, 0, 2};
  for (int p : points) {
    std::vector<Complex> in(64, Complex(0, 0));
    rig.steps->equaliser().reset();
    // With zero taps the output is 0 (point 0); train one tap hard towards the wanted point.
    in[0] = Complex(1, 0);
    for (int i = 0; i < 200; ++i) rig.steps->trainingStep(in.data(), kConstellation[p]);
    rig.steps->equaliserStep(in.data(), Complex(1, 0));
  }
  EXPECT_EQ(rig.decoder->buffer(0).fill(), 0);
  // Nine bits: the first byte is out, the last bit (1 of point 2) waits.
  EXPECT_EQ(bytes, std::vector<int>{0xE1});
  EXPECT_EQ(rig.decoder->packer().bitCount(), 1);
}

}  // namespace
}  // namespace rqvel
