#include "ber/ber_link.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <regex>

#include "channel/channel_presets.h"
#include "modem/mode_table.h"
#include "modem/modem_core.h"

namespace rqvel::ber {
namespace {

constexpr int kLeadSamples = kSampleRate / 2;   // noise before the transmission
constexpr int kTailSamples = kSampleRate;       // and after it, for the receiver to finish
constexpr uint8_t kEom[4] = {0x4B, 0x65, 0xA5, 0xB2};  // the end-of-message pattern as the receiver hands it out

uint8_t reverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

std::vector<float> transmission(DataRateMode mode, const std::vector<uint8_t>& message) {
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
  return audio;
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
uint64_t bitErrors(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received, size_t offset) {
  uint64_t errors = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const size_t at = offset + i;
    errors += at < received.size() ? std::popcount(static_cast<unsigned>(sent[i] ^ reverseBits(received[at]))) : 8u;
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

  std::vector<float> audio(kLeadSamples, 0.0f);
  const std::vector<float> tx = transmission(settings.mode, message);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.resize(audio.size() + kTailSamples, 0.0f);

  channel::HfChannelConfig config = settings.channel;
  config.signalPower = meanSquareWhileOn(tx);
  config.seed = seed;
  channel::HfChannel channel(config);
  std::vector<float> received(channel.outputCapacity(static_cast<int>(audio.size())));
  received.resize(channel.process(audio.data(), received.data(), static_cast<int>(audio.size())));

  // The input level, lowered when strong noise would otherwise clip.
  const double noise = channel.noiseSigma() * channel.noiseSigma();
  const double gain =
      32767.0 * settings.inputLevel * std::min(1.0, 2.0 * std::sqrt(config.signalPower / (config.signalPower + noise)));
  std::vector<int16_t> pcm(received.size());
  for (size_t i = 0; i < received.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(received[i] * gain, -32768.0, 32767.0)));

  auto rx = std::make_unique<ModemCore>();
  std::vector<uint8_t> bytesOut;
  size_t fed = 0;
  std::optional<size_t> syncAt;
  // A sync on the noise before the transmission is no sync on the message.
  rx->setEventSink([&](unsigned code, const float*) {
    if (code == EV_RX_SYNC && !syncAt && fed > static_cast<size_t>(kLeadSamples)) syncAt = fed;
  });
  rx->setByteSink([&](int b) { bytesOut.push_back(static_cast<uint8_t>(b)); });
  rx->setRxEnable(true);
  for (size_t at = 0; at + kSamplesPerStep <= pcm.size(); at += kSamplesPerStep) {
    fed = at + kSamplesPerStep;
    rx->receiveSamples(pcm.data() + at, kSamplesPerStep);
  }

  result.synced = syncAt.has_value();
  if (result.synced) result.secondsToSync = (static_cast<double>(*syncAt) - kLeadSamples - channel.latencySamples()) / kSampleRate;
  const std::optional<size_t> eom = findEom(bytesOut, message.size());
  result.eomFound = eom.has_value();
  result.bitErrors = result.lost() ? result.bits : bitErrors(message, bytesOut, *eom - message.size());
  return result;
}

void PointResult::add(const MessageResult& m) {
  bits += m.bits;
  bitErrors += m.bitErrors;
  ++messages;
  if (m.lost()) ++lost;
  if (!m.synced) ++neverSynced;
  if (m.synced) {
    syncSecondsTotal += m.secondsToSync;
    ++syncs;
  }
}

PointResult runPoint(const LinkSettings& settings, uint64_t minBits, uint64_t maxErrors, uint64_t seed) {
  PointResult point;
  while (point.bits < minBits && !(point.bitErrors >= maxErrors && point.messages >= 5))
    point.add(runMessage(settings, seed * 1000003ull + static_cast<uint64_t>(point.messages)));
  return point;
}

}  // namespace rqvel::ber
