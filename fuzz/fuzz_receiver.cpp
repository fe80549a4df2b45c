// The receiver on arbitrary audio: two option bytes (carrier, AGC, squelch, framing, display
// options, feeding chunk size), then 16-bit little-endian samples at 9600/s, at most
// kMaxSeconds of them. Decoded bytes go through the framing router, whose end-of-message
// pattern resets the receiver as the station does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hostport/bytestream/received_byte_router.h"
#include "modem/modem_core.h"

namespace {

using namespace rqvel;

constexpr std::size_t kMaxSeconds = 3;
constexpr std::size_t kMaxSamples = kMaxSeconds * kSampleRate;
// Silence after the input so that the pipeline gives out what it holds.
constexpr int kTrailingBlocks = 3;

void setOptions(ModemCore& modem, uint8_t a, uint8_t b) {
  static constexpr int kCarriers[] = {1800, 1650, 1500, 1800};
  modem.setCarrierFrequency(kCarriers[a & 3]);
  modem.setAgcMode(((a >> 2) & 3) % 3);
  modem.setSquelchLevel(static_cast<float>(8 + ((a >> 4) & 3) % 3));
  modem.setOptionP(b & 1);
  modem.setOptionE((b >> 1) & 1);
  modem.setOptionB((b >> 2) & 1);
  modem.setOptionK((b >> 3) & 1);
  modem.setOption8psk((b >> 4) & 1);
  modem.setOptionPmag((b >> 5) & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const uint8_t a = data[0];
  const uint8_t b = data[1];
  data += 2;
  size -= 2;
  std::vector<int16_t> samples(std::min(size / 2, kMaxSamples));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }

  auto modem = std::make_unique<ModemCore>();
  ReceivedByteRouter router(ReceivedByteCallbacks{[](uint8_t) {}, [](uint8_t) {}, [&] { modem->eomReset(); }});
  router.setFramingMode(static_cast<FramingMode>(a >> 6));
  setOptions(*modem, a, b);
  modem->setByteSink([&](int byte) { router.onDecodedByte(byte); });
  modem->setEventSink([&](unsigned code, const float* payload) {
    if (code != EV_TEXT) return;
    if (eventSentinel(payload) == kSentinelDataState) router.onDataStateMarker();
    // Event texts must be terminated within their payload.
    if (!isEventSentinel(payload)) (void)std::strlen(eventText(payload));
  });
  modem->setRxEnable(true);

  Complex points[4096];
  const std::size_t chunk = 480u * (1 + (b >> 6));  // 480 to 1920 samples at a time
  auto feed = [&](const int16_t* p, std::size_t n) {
    modem->receiveSamples(p, static_cast<int>(n));
    modem->takeDisplayPoints1(points, 4096);
    modem->takeDisplayPoints2(points, 4096);
  };
  for (std::size_t i = 0; i < samples.size(); i += chunk) feed(samples.data() + i, std::min(chunk, samples.size() - i));
  const std::vector<int16_t> silence(kSamplesPerStep, 0);
  for (int i = 0; i < kTrailingBlocks; ++i) feed(silence.data(), silence.size());
  (void)modem->getStatusText();
  return 0;
}
