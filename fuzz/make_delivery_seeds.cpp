// Writes the delivery target's seeds: real transmissions in each framing, received by the
// modem, recorded as the delivery sees them (decoded bytes, the data-state marker, the
// receiver going idle) in the target's input format.
//   make_delivery_seeds DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modem/modem_core.h"
#include "modem/tx/frame_async.h"

namespace {

using namespace rqvel;

// Runs a transmitter until it reports state 0 and returns its audio with 5 steps of silence before
// it and 20 after, so that the receiver starts on silence and runs on past the end of the signal.
std::vector<int16_t> transmission(DataRateMode mode, TxVariant variant, const std::vector<uint8_t>& bytes) {
  ModemCore tx;
  tx.setTxEnable(true);
  tx.setOutputBlockSize(kSamplesPerStep);
  tx.setTxMode(mode);
  tx.beginTransmit(variant, bytes.data(), static_cast<int>(bytes.size()));
  std::vector<int16_t> audio(kSamplesPerStep * 5, 0);
  // The state is tested after the blocks are taken, so what the last step made is still collected.
  do {
    tx.transmitStep();
    while (float* b = tx.takeTxBlock()) {
      // A float of 1.0 becomes 24000; the 16-bit range is left at about 1.365.
      for (int i = 0; i < kSamplesPerStep; ++i) audio.push_back(static_cast<int16_t>(std::lrint(b[i] * 24000.0f)));
      tx.releaseTxBlock(b);
    }
  } while (tx.txState() != 0);
  audio.resize(audio.size() + kSamplesPerStep * 20, 0);
  return audio;
}

// What the receiver hands the delivery, as (operation, value) pairs behind the two setup bytes.
std::string received(const std::vector<int16_t>& audio, uint8_t setupA, uint8_t setupB) {
  // Braces give a string of these two characters; parentheses would mean setupA copies of setupB.
  std::string ops{static_cast<char>(setupA), static_cast<char>(setupB)};
  ModemCore rx;
  rx.setRxEnable(true);
  auto op = [&](int operation, int value) {
    ops.push_back(static_cast<char>(operation));
    // Masking to eight bits keeps each pair at exactly two bytes, whatever int the sink delivers.
    ops.push_back(static_cast<char>(value & 0xFF));
  };
  // The numbers 0, 12 and 13 belong to the target's input format: changed here alone, the seeds
  // would mean something else there.
  rx.setByteSink([&](int b) { op(0, b); });
  rx.setEventSink([&](unsigned code, const float* payload) {
    if (code == EV_TEXT && eventSentinel(payload) == kSentinelDataState) op(12, 0);
    if (code == EV_RX_IDLE) op(13, 0);
  });
  // A last partial step would be skipped, but transmission() builds its audio from whole steps, so
  // nothing is lost.
  for (std::size_t i = 0; i + kSamplesPerStep <= audio.size(); i += kSamplesPerStep)
    rx.receiveSamples(audio.data() + i, kSamplesPerStep);
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::string text = "ZCZC RQVEL TEST 1234\r\nTHE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\r\nNNNN\r\n";
  std::vector<uint8_t> message(text.begin(), text.end());
  std::vector<uint8_t> binary(256);
  // Each byte value occurs once, so the binary seeds also carry control codes and bytes above 127.
  for (int i = 0; i < 256; ++i) binary[i] = static_cast<uint8_t>(i);
  struct Seed {
    const char* name;
    DataRateMode mode;
    TxVariant variant;
    const std::vector<uint8_t>* bytes;
    bool async;
    uint8_t setupA;  // framing, TRANS, RoN, host, hex, Display on EOM, Save on EOM
    uint8_t setupB;
  };
  const Seed seeds[] = {
      {"sync-eom-pane-1200S", static_cast<DataRateMode>(8), TxVariant::SyncEom, &message, false, 0x81, 0},
      {"sync-eom-host-2400L", static_cast<DataRateMode>(11), TxVariant::SyncEom, &binary, false, 0x11, 0},
      {"sync-noe-pane-600S", static_cast<DataRateMode>(6), TxVariant::SyncNoEom, &message, false, 0xC0, 4},
      {"sync-noe-host-300L", static_cast<DataRateMode>(5), TxVariant::SyncNoEom, &binary, false, 0x10, 0},
      {"async-eom-pane-2400S", static_cast<DataRateMode>(10), TxVariant::AsyncEom, &message, true, 0xA2, 1},
      {"async-eom-host-75S", static_cast<DataRateMode>(0), TxVariant::AsyncEom, &message, true, 0x12, 0},
      {"trans-host-1200L", static_cast<DataRateMode>(9), TxVariant::SyncEom, &binary, false, 0x15, 0},
      {"trans-ron-host-2400S", static_cast<DataRateMode>(10), TxVariant::SyncEom, &message, false, 0x1D, 0},
      {"ron-pane-150S", static_cast<DataRateMode>(2), TxVariant::SyncEom, &message, false, 0x09, 0},
  };
  for (const Seed& s : seeds) {
    // A copy, because async seeds replace it with the framed bytes while the shared message must
    // stay unframed for the seeds after it.
    std::vector<uint8_t> bytes = *s.bytes;
    if (s.async) bytes = *frameAsync(bytes.data(), static_cast<int>(bytes.size()));
    const std::string ops = received(transmission(s.mode, s.variant, bytes), s.setupA, s.setupB);
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before its size is reported.
    std::ofstream(dir / s.name, std::ios::binary) << ops;
    std::printf("%s: %zu bytes\n", s.name, ops.size());
  }
  return 0;
}
