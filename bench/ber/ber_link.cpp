#include "ber/ber_link.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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
constexpr uint8_t kEom[4] = {0x4B, 0x65, 0xA5, 0xB2};  // the end-of-message pattern as the receiver hands it out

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

MessageResult runMessage(const LinkSettings& settings, uint64_t seed) {
  MessageResult result;
  const int bytes = std::max(1, static_cast<int>(chunkDataBits(settings.mode) * 5 * settings.dataSeconds / 8));
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> message(bytes);
  for (auto& b : message) b = static_cast<uint8_t>(rng());
  result.bits = 8ull * message.size();

  const int rate = settings.sampleRate == kSoundCardRate ? kSoundCardRate : kSampleRate;
  const int lead = static_cast<int>(kLeadSeconds * rate);
  std::vector<float> audio(lead, 0.0f);
  const std::vector<float> tx = transmission(settings.mode, message, rate);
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
  const size_t leadFed = static_cast<size_t>(kLeadSeconds * kSampleRate);
  std::optional<size_t> syncAt;
  // A sync on the noise before the transmission is no sync on the message.
  rx->setEventSink([&](unsigned code, const float* payload) {
    if (code == EV_RX_SYNC && !syncAt && fed > leadFed) syncAt = fed;
    if (settings.log && code == EV_TEXT && payload && !isEventSentinel(payload)) std::fputs(eventText(payload), stderr);
  });
  rx->setByteSink([&](int b) { bytesOut.push_back(static_cast<uint8_t>(b)); });
  rx->setRxEnable(true);
  for (size_t at = 0; at + kSamplesPerStep <= pcm.size(); at += kSamplesPerStep) {
    fed = at + kSamplesPerStep;
    rx->receiveSamples(pcm.data() + at, kSamplesPerStep);
  }

  result.synced = syncAt.has_value();
  if (result.synced)
    result.secondsToSync = static_cast<double>(*syncAt) / kSampleRate - kLeadSeconds -
                           static_cast<double>(channel.latencySamples()) / rate;
  const std::optional<size_t> eom = findEom(bytesOut, message.size());
  result.eomFound = eom.has_value();
  if (!result.lost())
    result.arrivedErrors = bitErrors(message, bytesOut, *eom - message.size(), blockDataBits(settings.mode), result.blockErrors);
  result.bitErrors = result.lost() ? result.bits : result.arrivedErrors;
  return result;
}

void PointResult::add(const MessageResult& m, uint64_t seed) {
  bits += m.bits;
  bitErrors += m.bitErrors;
  ++messages;
  if (m.lost()) ++lost, lostSeeds.push_back(seed);
  if (!m.lost()) arrivedBits += m.bits, arrivedErrors += m.arrivedErrors;
  if (!m.lost() && m.arrivedErrors > 0) damagedSeeds.emplace_back(seed, m.arrivedErrors);
  if (!m.synced) ++neverSynced;
  if (m.synced) {
    syncSecondsTotal += m.secondsToSync;
    ++syncs;
  }
}

PointResult runPoint(const LinkSettings& settings, uint64_t minBits, uint64_t maxErrors, uint64_t seed) {
  PointResult point;
  while (point.bits < minBits && !(point.bitErrors >= maxErrors && point.messages >= 5)) {
    const uint64_t messageSeed = seed * 1000003ull + static_cast<uint64_t>(point.messages);
    point.add(runMessage(settings, messageSeed), messageSeed);
  }
  return point;
}

}  // namespace rqvel::ber
