#include "ber/ber_link.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <regex>

#include "audio/sample_convert.h"
#include "channel/channel_presets.h"
#include "modem/mode_table.h"
#include "modem/modem_core.h"

namespace rqvel::ber {
namespace {

constexpr double kLeadSeconds = 0.5;  // noise before the transmission
constexpr double kTailSeconds = 1.0;  // and after it, for the receiver to finish
constexpr double kFullScaleSineRms = 32768.0 * 0.70710678;
// The sound card path's own delay (the transmit interpolator and the receive decimator), in
// 9600/s samples: what a clean transmission's data start measures beyond the channel's latency.
constexpr double kSoundCardPathDelay = 19.0;
constexpr uint8_t kEom[4] = {0x4B, 0x65, 0xA5, 0xB2};  // the end-of-message pattern as the receiver hands it out

// Swaps nibbles, then bit pairs, then neighbouring bits: 0x4B becomes 0xB4, then 0xE1 and at last
// 0xD2.
uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The transmitter's audio at 9600/s, or through the station's transmit interpolator at 48000/s.
std::vector<float> transmission(DataRateMode mode, const std::vector<uint8_t>& message, int sampleRate) {
  auto tx = std::make_unique<ModemCore>();
  tx->setEventSink([](unsigned, const float*) {});
  tx->setOutputBlockSize(kSamplesPerStep);
  tx->setCarrierFrequency(1800);
  tx->setTxMode(mode);
  tx->setTxEnable(true);
  tx->beginTransmit(TxVariant::SyncEom, message.data(), static_cast<int>(message.size()));
  std::vector<float> audio;
  do {
    tx->transmitStep();
    // A step may leave several blocks or none; the samples are copied before the block is
    // released.
    while (float* block = tx->takeTxBlock()) {
      audio.insert(audio.end(), block, block + kSamplesPerStep);
      tx->releaseTxBlock(block);
    }
  } while (tx->txState() != 0);
  if (sampleRate == kSampleRate) return audio;
  std::vector<float> up(audio.size() * kRateFactor);
  Interpolator().process(audio.data(), static_cast<int>(audio.size()), up.data());
  return up;
}

// Zero samples are left out so that silence does not dilute the power: 0, 3, 0, 4 gives 12.5, not
// 6.25. Input without sound gives 0.
double meanSquareWhileOn(const std::vector<float>& x) {
  double sum = 0.0;
  size_t count = 0;
  for (float v : x)
    if (v != 0.0f) sum += static_cast<double>(v) * v, ++count;
  return count ? sum / static_cast<double>(count) : 0.0;
}

// Bit errors between sent bytes and the received stream read from `offset` (received bytes come
// bit-reversed, as the received-data delivery expects them); missing bytes are all errors.
// blockErrors gets them per `blockBits` user bits.
uint64_t bitErrors(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received, size_t offset, int blockBits,
                   std::vector<uint64_t>& blockErrors) {
  uint64_t errors = 0;
  const size_t blockBytes = std::max(1, blockBits / 8);
  blockErrors.assign((sent.size() + blockBytes - 1) / blockBytes, 0);
  for (size_t i = 0; i < sent.size(); ++i) {
    const size_t at = offset + i;
    const unsigned e = at < received.size() ? std::popcount(static_cast<unsigned>(sent[i] ^ reverseBits(received[at]))) : 8u;
    errors += e;
    blockErrors[i / blockBytes] += e;
  }
  return errors;
}

// Where the end-of-message pattern starts, at or after `from`.
std::optional<size_t> findEom(const std::vector<uint8_t>& received, size_t from) {
  for (size_t i = from; i + 4 <= received.size(); ++i)
    if (std::equal(kEom, kEom + 4, received.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  return std::nullopt;
}

}  // namespace

std::optional<channel::HfChannelConfig> parseChannel(const std::string& spec, int sampleRate) {
  if (auto preset = channel::presetConfig(spec, sampleRate)) return preset;
  static const std::regex custom(R"(([0-9]+(?:\.[0-9]+)?)ms([0-9]+(?:\.[0-9]+)?)hz)");
  std::smatch m;
  if (!std::regex_match(spec, m, custom)) return std::nullopt;
  channel::HfChannelConfig c;
  c.sampleRate = sampleRate;
  c.paths = 2;
  c.delayMs = std::stod(m[1]);
  c.spreadHz = std::stod(m[2]);
  if (!channel::configError(c).empty()) return std::nullopt;
  return c;
}

double defaultDataSeconds(DataRateMode mode) { return isLongInterleave(mode) ? 4.8 * 4 : 0.6 * 16; }

namespace {

bool endsWith(const char* text, const char* tail) {
  const size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

// Frames of data an acquisition run keeps after the preamble: enough for the data state to
// begin and to be seen where it began.
constexpr int kAcquisitionDataFrames = 3;
// Where the receiver's data start may lie from the true one and still be the right frame, in
// 9600/s samples: echoes and the choice of path move it by a few symbols, a frame is 1920.
constexpr long kFrameTolerance = 480;

}  // namespace

bool MessageResult::wrongFrame(DataRateMode sent) const {
  return dataEntered && dataMode == sent && std::abs(dataStartError) > kFrameTolerance;
}

MessageResult runMessage(const LinkSettings& settings, uint64_t seed) {
  MessageResult result;
  const int bytes = settings.acquisition
                        ? 8
                        : std::max(1, static_cast<int>(chunkDataBits(settings.mode) * 5 * settings.dataSeconds / 8));
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> message(bytes);
  for (auto& b : message) b = static_cast<uint8_t>(rng());
  result.bits = 8ull * message.size();

  const int rate = settings.sampleRate == kSoundCardRate ? kSoundCardRate : kSampleRate;
  const int perModem = rate / kSampleRate;  // samples per 9600/s sample
  // The lead in 9600/s samples (whole ones, so that both rates see the same alignment).
  const long lead9600 = static_cast<long>(kLeadSeconds * kSampleRate) +
                        (settings.acquisition ? static_cast<long>(rng() % kSamplesPerStep) : 0);
  const size_t lead = static_cast<size_t>(lead9600 * perModem);
  std::vector<float> audio(lead, 0.0f);
  std::vector<float> tx = transmission(settings.mode, message, rate);
  const long preambleStart9600 = 32;  // eight zero symbols before the preamble
  const long dataStart9600 = preambleStart9600 + static_cast<long>(modeParams(settings.mode).preambleFrames) * kSamplesPerStep;
  if (settings.acquisition)
    tx.resize(std::min(tx.size(), static_cast<size_t>((dataStart9600 + kAcquisitionDataFrames * kSamplesPerStep) * perModem)));
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.resize(audio.size() + static_cast<size_t>(kTailSeconds * rate), 0.0f);

  channel::HfChannelConfig config = settings.channel;
  config.sampleRate = rate;
  config.signalPower = meanSquareWhileOn(tx);
  config.seed = seed;
  channel::HfChannel channel(config);
  std::vector<float> received(channel.outputCapacity(static_cast<int>(audio.size())));
  received.resize(channel.process(audio.data(), received.data(), static_cast<int>(audio.size())));

  // Signal plus noise at the chosen level; what lies past full scale saturates.
  const double noise = channel.noiseSigma() * channel.noiseSigma();
  const double gain = kFullScaleSineRms * std::pow(10.0, settings.levelDbfs / 20.0) / std::sqrt(config.signalPower + noise);
  std::vector<int16_t> pcm(received.size());
  for (size_t i = 0; i < received.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(received[i] * gain, -32768.0, 32767.0)));
  if (rate == kSoundCardRate) {
    // The receive thread's decimator, on whole 0.2 s sound card blocks.
    const size_t blocks = pcm.size() / (kSamplesPerStep * kRateFactor);
    std::vector<int16_t> down(blocks * kSamplesPerStep);
    Decimator decimator;
    for (size_t b = 0; b < blocks; ++b)
      decimator.process(pcm.data() + b * kSamplesPerStep * kRateFactor, kSamplesPerStep * kRateFactor,
                        down.data() + b * kSamplesPerStep);
    pcm = std::move(down);
  }

  auto rx = std::make_unique<ModemCore>();
  rx->setAgcMode(settings.agcMode);
  rx->setEqualiser(settings.equaliser);
  if (settings.turboIterations >= 0) rx->setTurboIterations(settings.turboIterations);
  std::vector<uint8_t> bytesOut;
  size_t fed = 0;
  // Where the transmission and its data begin in the receiver's input (the channel's and the
  // sound card path's delays included), 9600/s samples.
  const double delay9600 = static_cast<double>(channel.latencySamples()) / perModem + (perModem > 1 ? kSoundCardPathDelay : 0.0);
  const double txStart = static_cast<double>(lead9600) + delay9600;
  const double dataStart = txStart + static_cast<double>(dataStart9600);
  std::optional<size_t> syncAt;
  bool entryPending = false;
  // A sync on the noise before the transmission is no sync on the message.
  rx->setEventSink([&](unsigned code, const float* payload) {
    if (code == EV_RX_SYNC && !syncAt && static_cast<double>(fed) > txStart) syncAt = fed;
    if (code != EV_TEXT || !payload || isEventSentinel(payload)) return;
    const char* line = eventText(payload);
    if (settings.log) std::fputs(line, stderr);
    if (result.dataEntered || static_cast<double>(fed) <= txStart) return;
    if (endsWith(line, ": Receiving Data\r\n")) {
      entryPending = true;
      result.dataMode = rx->rxMode();
      // The history's oldest sample lies three blocks and the front end's lag before the input
      // just fed; the data begins one frame after the last preamble frame, 16 samples before it.
      const long frame = rx->receiver().stateMachine().framePosition() + 16;
      result.dataStartError =
          std::lrint(static_cast<double>(fed) - 4.0 * kSamplesPerStep + 2.0 * frame + kSamplesPerStep - dataStart);
    } else if (entryPending && endsWith(line, ": Preamble Fail: Modem Reset\r\n")) {
      entryPending = false;
    } else if (entryPending && std::strstr(line, ": PREAM STATE COUNT = ")) {
      result.dataEntered = true;
    }
  });
  rx->setByteSink([&](int b) { bytesOut.push_back(static_cast<uint8_t>(b)); });
  rx->setRxEnable(true);
  for (size_t at = 0; at + kSamplesPerStep <= pcm.size(); at += kSamplesPerStep) {
    fed = at + kSamplesPerStep;
    rx->receiveSamples(pcm.data() + at, kSamplesPerStep);
  }

  result.synced = syncAt.has_value();
  if (result.synced) result.secondsToSync = (static_cast<double>(*syncAt) - txStart - preambleStart9600) / kSampleRate;
  const std::optional<size_t> eom = findEom(bytesOut, message.size());
  result.eomFound = eom.has_value();
  if (!result.lost())
    result.arrivedErrors = bitErrors(message, bytesOut, *eom - message.size(), blockDataBits(settings.mode), result.blockErrors);
  result.bitErrors = result.lost() ? result.bits : result.arrivedErrors;
  return result;
}

void PointResult::add(const MessageResult& m, uint64_t seed, DataRateMode sent) {
  bits += m.bits;
  bitErrors += m.bitErrors;
  ++messages;
  if (m.lost()) ++lost, lostSeeds.push_back(seed);
  if (!m.lost()) arrivedBits += m.bits, arrivedErrors += m.arrivedErrors;
  if (!m.lost() && m.arrivedErrors > 0) damagedSeeds.emplace_back(seed, m.arrivedErrors);
  if (!m.synced) ++neverSynced;
  if (m.caught(sent)) caughtBits += m.bits, caughtErrors += m.bitErrors;
  if (m.caught(sent) && m.lost()) caughtLostSeeds.push_back(seed);
  if (m.synced) {
    syncSecondsTotal += m.secondsToSync;
    ++syncs;
    syncSeconds.push_back(m.secondsToSync);
  }
  if (!m.caught(sent)) notCaughtSeeds.push_back(seed);
  if (m.caught(sent)) ++caught;
  else if (m.wrongMode(sent)) ++wrongMode;
  else if (m.wrongFrame(sent)) ++wrongFrame;
  else ++missed;
}

PointResult runPoint(const LinkSettings& settings, uint64_t minBits, uint64_t maxErrors, uint64_t seed, int minMessages) {
  PointResult point;
  const auto more = [&] {
    if (settings.acquisition) return point.messages < minMessages;
    return point.messages < minMessages || (point.bits < minBits && !(point.bitErrors >= maxErrors && point.messages >= 5));
  };
  while (more()) {
    const uint64_t messageSeed = seed * 1000003ull + static_cast<uint64_t>(point.messages);
    point.add(runMessage(settings, messageSeed), messageSeed, settings.mode);
  }
  return point;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace rqvel::ber
