// Hostile inputs: whatever arrives, the receiver reports no NaN or infinity and keeps a finite
// history; the display queues hold at most 2400 points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "loopback_support.h"

namespace rqvel {
namespace {

using namespace rqvel::testing;

// Feeds a receiver and counts bad reports as they arrive, since a NaN in one block may be gone
// from the state by the end. expectClean then checks those counts and what the receiver still
// holds.
struct Watch {
  RecordingReceiver rx;
  int badPayloads = 0;
  int badLines = 0;
  explicit Watch(int agc) {
    rx.modem->setAgcMode(agc);
    // The sink captures this, so a Watch must stay at the address where it was built.
    rx.modem->setEventSink([this](unsigned code, const float* payload) {
      if (code == EV_FREQ_ERROR || code == EV_SNR || code == EV_SNR_PEAK || code == EV_PROBE_FAILS) {
        if (!std::isfinite(*payload)) ++badPayloads;
      } else if (code == EV_TEXT && !isEventSentinel(payload)) {
        const std::string l = eventText(payload);
        // A plain substring match: a word that merely contains "inf" would count as a bad line
        // too.
        if (l.find("nan") != std::string::npos || l.find("inf") != std::string::npos) ++badLines;
      }
    });
  }
  void expectClean(const char* what) {
    EXPECT_EQ(badPayloads, 0) << what;
    EXPECT_EQ(badLines, 0) << what;
    for (const Complex& z : rx.modem->receiver().shared().baseband)
      ASSERT_TRUE(std::isfinite(z.real()) && std::isfinite(z.imag())) << what;
    // Larger than the queue capacity on purpose: with a buffer of just that size, the check on n
    // could not show an overfull queue.
    std::vector<Complex> points(5000);
    for (auto take : {&ModemCore::takeDisplayPoints1, &ModemCore::takeDisplayPoints2}) {
      const int n = ((*rx.modem).*take)(points.data(), 5000);
      EXPECT_LE(n, kDisplayQueueCapacity) << what;
      for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(points[i].real()) && std::isfinite(points[i].imag())) << what;
    }
  }
};

// The noise is seeded with kind, so each call with the same arguments returns the same samples and
// a failure can be repeated.
std::vector<int16_t> hostile(int kind, size_t n) {
  std::vector<int16_t> v(n);
  std::mt19937 rng(kind);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: v[i] = 0; break;                                         // digital silence
      case 1: v[i] = -32768; break;                                    // stuck at full scale
      // Two samples low, then two high: a period of 4 samples, which at 9600/s is 2400 Hz.
      case 2: v[i] = (i / 2) % 2 ? 32767 : -32768; break;              // full-scale square at 2400 Hz
      case 3: v[i] = static_cast<int16_t>(rng()); break;               // full-scale noise
      // Five full-scale samples at the start of every 4800, so one click each half second.
      default: v[i] = static_cast<int16_t>(i % 4800 < 5 ? 32767 : 0);  // clicks
    }
  }
  return v;
}

TEST(ReceiverRobustness, HostileInputsWhileHuntingStayFinite) {
  for (int agc = 0; agc <= 2; ++agc)
    for (int kind = 0; kind < 5; ++kind) {
      Watch w(agc);
      w.rx.feed(hostile(kind, 20 * kSamplesPerStep));
      w.expectClean(("agc " + std::to_string(agc) + " kind " + std::to_string(kind)).c_str());
    }
}

TEST(ReceiverRobustness, HostileInputsInsideAReceptionStayFinite) {
  for (DataRateMode mode : {kMode2400Long, kMode600Short, kMode75Short, kMode4800Uncoded})
    for (int kind = 0; kind < 5; ++kind) {
      // Odd kinds run with AGC mode 2, even ones with 0; mode 1 meets these inputs only in the
      // hunting test.
      Watch w(kind % 2 ? 2 : 0);
      auto audio = toInt16(transmitAudio(mode, TxVariant::SyncEom, randomBytes(200, 1)), 32767.0 * 1.5);  // clipped
      // The min keeps resize from padding a shorter transmission with zeros.
      audio.resize(std::min<size_t>(audio.size(), 30 * kSamplesPerStep));  // cut inside the data
      w.rx.feed(audio);
      // Without this the junk could arrive while the receiver is still hunting, and the test would
      // pass without touching the data state.
      ASSERT_EQ(w.rx.modem->receiver().stateMachine().state(), RX_DATA) << modeParams(mode).name;
      const auto junk = hostile(kind, 30 * kSamplesPerStep);
      w.rx.feed(junk);
      w.expectClean((std::string(modeParams(mode).name) + " kind " + std::to_string(kind)).c_str());
    }
}

TEST(ReceiverDisplay, HuntingShowsTheTrialPhasorsOnTheUnitCircle) {
  RecordingReceiver rx;
  rx.feedSilence(2 * kSamplesPerStep);
  std::vector<Complex> points(5000);
  const int n = rx.modem->takeDisplayPoints1(points.data(), 5000);
  EXPECT_EQ(n, kDisplayQueueCapacity);  // 2 x 1920 phasors per block, capped
  for (int i = 0; i < n; ++i) EXPECT_NEAR(std::abs(points[i]), 1.0f, 1e-5f);
  // The first take emptied the queue, and hunting puts nothing in the second one.
  EXPECT_EQ(rx.modem->takeDisplayPoints1(points.data(), 5000), 0);
  EXPECT_EQ(rx.modem->takeDisplayPoints2(points.data(), 5000), 0);
}

}  // namespace
}  // namespace rqvel
