#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "loopback_support.h"
#include "modem/rx/front_end.h"
#include "modem/rx/preamble_detector.h"

namespace rqvel {
namespace {

using testing::shiftFrequency;
using testing::toInt16;
using testing::transmitAudio;

TEST(PreambleRules, SquelchThresholds) {
  struct Case {
    float level, threshold;
  } cases[] = {{8.0f, 0.5f}, {9.0f, 2.0f}, {10.0f, 3.0f}, {7.5f, 7.5f}, {12.0f, 12.0f}};
  for (const Case& c : cases) EXPECT_EQ(squelchThreshold(c.level), c.threshold) << c.level;
}

TEST(PreambleRules, LongCountsOnlyWithLongInterleave) {
  for (int mode = 0; mode <= 13; ++mode) {
    for (int count = 0; count <= 2; ++count) EXPECT_TRUE(countFitsMode(mode, count)) << mode;
    const bool isLong = mode == 1 || mode == 3 || mode == 5 || mode == 7 || mode == 9 || mode == 11;
    EXPECT_EQ(countFitsMode(mode, 10), isLong) << mode;
    EXPECT_EQ(countFitsMode(mode, 23), isLong) << mode;
  }
}

TEST(PreambleRules, PerModeStrength) {
  struct Case {
    int mode;
    float snr, peak;
    bool pass;
  } cases[] = {
      {0, -14.0f, 1.0f, true},  {0, -15.0f, 5.0f, false}, {1, 0.0f, 0.99f, false},
      {2, -1.9f, 1.6f, true},   {3, -2.0f, 9.0f, false},  {3, 3.0f, 1.5f, false},
      {4, 0.1f, 2.1f, true},    {5, 0.0f, 9.0f, false},   {6, -30.0f, 2.1f, true},
      {12, 10.0f, 2.0f, false}, {13, 30.0f, 10.0f, false}, {13, 30.0f, 10.1f, true},
  };
  for (const Case& c : cases) EXPECT_EQ(passesModeStrength(c.mode, c.snr, c.peak), c.pass) << c.mode << " " << c.peak;
}

// Runs the front end and a detector over audio block by block; each block's search and track
// results are recorded (two detectors, so the correlation history of each sees every block).
struct DetectorRun {
  ModemContext ctx;
  std::vector<PreambleDetection> searched, tracked;
  std::vector<int> latest;  // the tracking detector's latest path at each tracked detection
  std::vector<float> events4;
  std::unique_ptr<PreambleDetector> search, track;

  explicit DetectorRun(float squelch = 8.0f) {
    ctx.options.squelchLevel = squelch;
    ctx.eventSink = [this](unsigned code, const float* payload) {
      if (code == EV_FREQ_ERROR) events4.push_back(*payload);
      for (int i = 0; i < 1 && (code == EV_SNR || code == EV_SNR_PEAK); ++i) EXPECT_TRUE(std::isfinite(*payload));
    };
    search = std::make_unique<PreambleDetector>(ctx);
    track = std::make_unique<PreambleDetector>(ctx);
  }
  void run(const std::vector<int16_t>& audio) {
    FrontEnd fe;
    std::vector<Complex> baseband(kBasebandLength);
    for (size_t i = 0; i + kSamplesPerStep <= audio.size(); i += kSamplesPerStep) {
      fe.addSamples(audio.data() + i, kSamplesPerStep);
      fe.processBlock(1800, 0, baseband.data());
      searched.push_back(search->search(baseband.data(), nullptr));
      tracked.push_back(track->track(baseband.data(), nullptr));
      latest.push_back(tracked.back().position >= 0 ? track->latestPath(tracked.back().position, 16) : -1);
    }
  }
};

std::vector<int16_t> preambleAudio(DataRateMode mode, double offsetHz, int frames) {
  auto audio = transmitAudio(mode, TxVariant::SyncEom, {0x55, 0xAA, 0x12});
  audio.resize(std::min<size_t>(audio.size(), static_cast<size_t>(frames + 3) * kSamplesPerStep));
  std::vector<float> lead(700, 0.0f);
  audio.insert(audio.begin(), lead.begin(), lead.end());
  if (offsetHz != 0.0) audio = shiftFrequency(audio, offsetHz);
  return toInt16(audio);
}

TEST(PreambleSearch, FindsModeCountsAndOffset) {
  struct Case {
    DataRateMode mode;
    double offsetHz;
  } cases[] = {{kMode2400Short, 0},   {kMode2400Short, -75}, {kMode1200Long, 40},  {kMode600Short, -40},
               {kMode75Short, 75},    {kMode4800Uncoded, 0}, {kMode150Long, -60},  {kMode300Short, 20},
               {kMode2400Short, 200}, {kMode75Long, -250},   {kMode600Long, 250},  {kMode1200Short, -137.5},
               {kMode4800Uncoded, 85}, {kMode300Long, 187.5}};
  for (const Case& c : cases) {
    DetectorRun run;
    const int frames = isLongInterleave(c.mode) ? 24 : 3;
    run.run(preambleAudio(c.mode, c.offsetHz, frames));
    // A block that holds the first part of the preamble can give a one-off detection; what
    // matters is the run of consistent detections that ends the preamble.
    std::vector<PreambleDetection> hits;
    for (const auto& d : run.searched)
      if (d.position >= 0) hits.push_back(d);
    ASSERT_GE(hits.size(), 3u) << c.mode << " " << c.offsetHz;
    for (size_t i = hits.size() - 3; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].mode, c.mode) << c.mode;
      EXPECT_EQ(hits[i].count, static_cast<int>(hits.size() - 1 - i)) << c.mode << " " << c.offsetHz;
      EXPECT_NEAR(correctionToHz(hits[i].freqCorrection), c.offsetHz, 0.5) << c.mode << " " << c.offsetHz;
      EXPECT_EQ(hits[i].position, hits.back().position);
    }
  }
}

TEST(PreambleSearch, SecondFrameAtTheSamePositionScoresDouble) {
  DetectorRun run;
  run.run(preambleAudio(kMode2400Long, 0, 24));
  // The first frame at the train's place: a read of the block before, which holds only the
  // start of the first frame, lies elsewhere.
  ASSERT_FALSE(run.tracked.empty());
  const int place = run.tracked.back().position;
  int first = -1;
  for (size_t i = 0; i < run.tracked.size(); ++i)
    if (run.tracked[i].position == place) {
      first = static_cast<int>(i);
      break;
    }
  ASSERT_GE(first, 0);
  const float p1 = run.tracked[first].peak;
  const float p2 = run.tracked[first + 1].peak;
  EXPECT_NEAR(p2 / p1, 2.0f, 0.15f);
  EXPECT_EQ(run.tracked[first].position, run.tracked[first + 1].position);
}

// Two paths 5 ms apart whose strengths trade places every frame, the way a fading two-path
// channel's do: the position chosen over two frames is then often the weaker path of the
// frame being read, and the stronger one's copy of the neighbouring fields must not decide the
// count. Every frame's mode and count must read right.
TEST(PreambleSearch, ReadsCountsWhileTwoPathsTradePlaces) {
  constexpr int kEchoDelay = 48;  // 5 ms at 9600/s
  for (int sign : {1, -1}) {
    const auto clean = transmitAudio(kMode75Long, TxVariant::SyncEom, {0x55, 0xAA, 0x12});
    std::vector<float> audio(700 + 27 * kSamplesPerStep, 0.0f);
    for (size_t n = 0; n + 700 < audio.size() && n < clean.size(); ++n) {
      const int frame = static_cast<int>(n / kSamplesPerStep);
      const float early = frame % 2 ? 0.3f : 1.0f, late = frame % 2 ? 1.0f : 0.3f;
      audio[700 + n] += early * clean[n];
      if (700 + n + kEchoDelay < audio.size()) audio[700 + n + kEchoDelay] += sign * late * clean[n];
    }
    DetectorRun run;
    run.run(toInt16(audio, 32767.0 * 0.4));
    // From the first frame read as count 23 on, one frame per block counting down to 0.
    int reads = 0, wrong = 0, expected = -1;
    for (const auto& d : run.tracked) {
      if (expected < 0) {
        if (d.mode == kMode75Long && d.count == 23) expected = 23;
        continue;
      }
      if (--expected < 0) break;
      ++reads;
      wrong += d.mode != kMode75Long || d.count != expected;
    }
    EXPECT_EQ(reads, 23) << sign;
    EXPECT_EQ(wrong, 0) << sign;
  }
}

// An echo after the stronger path: the frame is found on the stronger (earlier) path, and the
// data state must be able to start on the later one when it carries a clear share of the power
// and lies within 16 positions (a 2 ms echo is 9.6 at 4800/s). A weak echo, a single path and a
// 5 ms echo (24 positions) leave the position alone.
TEST(PreambleSearch, LatestPathOfAnEcho) {
  struct Case {
    int delay;            // samples at 9600/s
    float late;           // amplitude of the later path (the earlier one is 1)
    double expectedLag;   // positions from the found frame on to the path returned
  } cases[] = {{19, 0.7f, 9.6}, {19, 0.3f, 0.0}, {19, 0.0f, 0.0}, {48, 0.7f, 0.0}};
  for (const Case& c : cases) {
    const auto clean = transmitAudio(kMode2400Long, TxVariant::SyncEom, {0x55, 0xAA, 0x12});
    std::vector<float> audio(700 + 12 * kSamplesPerStep, 0.0f);
    for (size_t n = 0; n + 700 + c.delay < audio.size() && n < clean.size(); ++n) {
      audio[700 + n] += clean[n];
      audio[700 + n + c.delay] += c.late * clean[n];
    }
    DetectorRun run;
    run.run(toInt16(audio, 32767.0 * 0.4));
    int checked = 0;
    for (size_t i = 4; i < run.tracked.size(); ++i) {
      if (run.tracked[i].position < 0) continue;
      ++checked;
      EXPECT_NEAR(run.latest[i] - run.tracked[i].position, c.expectedLag, 1.5)
          << c.delay << " " << c.late << " block " << i;
    }
    EXPECT_GE(checked, 5) << c.delay << " " << c.late;
  }
}

TEST(PreambleSearch, OffsetBeyondTheWindowIsRejectedButTracked) {
  DetectorRun run;
  run.run(preambleAudio(kMode2400Long, 280.0, 24));
  int searchHits = 0, trackHits = 0;
  for (const auto& d : run.searched) searchHits += d.position >= 0;
  ASSERT_FALSE(run.tracked.empty());
  const int place = run.tracked.back().position;
  for (const auto& d : run.tracked) {
    if (d.position < 0 || std::abs(d.position - place) > 1) continue;
    ++trackHits;
    EXPECT_GT(correctionToHz(d.freqCorrection), kFrequencyWindowHz);
    EXPECT_LT(correctionToHz(d.freqCorrection), 283.0f);
  }
  EXPECT_EQ(searchHits, 0);
  EXPECT_GT(trackHits, 10);
}

TEST(PreambleSearch, SilenceGivesNoDetectionTheUnshiftedHypothesisAndAFiniteLevel) {
  DetectorRun run;
  run.run(std::vector<int16_t>(kSamplesPerStep * 4, 0));
  for (const auto& d : run.searched) EXPECT_EQ(d.position, -1);
  for (const auto& d : run.tracked) EXPECT_EQ(d.position, -1);
  EXPECT_EQ(run.search->hypothesis(), kUnshiftedHypothesis);  // all maxima equal (zero)
  EXPECT_TRUE(std::isfinite(run.search->levelDb()));
}

TEST(PreambleSearch, HighSquelchRejectsAWeakPreamble) {
  auto audio = preambleAudio(kMode2400Short, 0, 3);
  for (auto& s : audio) s = static_cast<int16_t>(s / 12);
  int hits[2] = {0, 0};
  const float levels[2] = {8.0f, 10.0f};
  for (int i = 0; i < 2; ++i) {
    DetectorRun run(levels[i]);
    run.run(audio);
    for (const auto& d : run.searched) {
      hits[i] += d.position >= 0;
      if (d.position >= 0) {
        EXPECT_LE(d.peak, 3.0f);
      }
    }
  }
  EXPECT_GT(hits[0], 0);
  EXPECT_EQ(hits[1], 0);
}

TEST(PreambleSearch, MultipathProfilePeaksOnThePreamblePath) {
  DetectorRun run;
  run.run(preambleAudio(kMode75Long, 0, 24));
  int pos = -1;
  for (const auto& d : run.searched)
    if (d.position >= 0) pos = d.position;
  ASSERT_GE(pos, 0);
  std::array<float, kWalshOffsets> w{};
  run.search->multipathProfile(pos, w.data());
  const auto best = std::max_element(w.begin(), w.end()) - w.begin();
  EXPECT_EQ(best, kWalshLead + 16);
  EXPECT_GT(w[kWalshLead + 16], 4.0f * w[kWalshLead + 4]);
}

}  // namespace
}  // namespace rqvel
