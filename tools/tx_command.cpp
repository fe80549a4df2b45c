#include "tx_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "hostport/bytestream/framing_check.h"
#include "modem/modem_core.h"
#include "modem/tx/frame_async.h"
#include "cli_args.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem tx --mode MODE [--framing FRAMING] [--carrier HZ] [--level PERCENT]\n"
    "                      [--rate 48000|9600] MESSAGE_FILE OUT.wav\n"
    "\n"
    "Modulates a message into the audio of one complete MIL-STD-188-110A serial-tone\n"
    "transmission (lead-in, preamble, data, end of message, flush) and writes it to a WAV file,\n"
    "as fast as the CPU allows.\n"
    "\n"
    "  --mode MODE        data rate and interleave: 75S 75L 150S 150L 300S 300L 600S 600L\n"
    "                     1200S 1200L 2400S 2400L 2400V 4800U (required)\n"
    "  --framing FRAMING  SYNC_EOM (default): bytes least significant bit first, then the\n"
    "                     end-of-message pattern; SYNC_NOE: the same without it; ASYNC_EOM:\n"
    "                     bytes with start and stop bits, then the end-of-message pattern\n"
    "  --carrier HZ       audio carrier: 1800 (default), 1650 or 1500\n"
    "  --level PERCENT    transmit level, 30..90 (default 75)\n"
    "  --rate RATE        48000 (default): what the sound card plays, 16-bit mono after\n"
    "                     interpolation by 5; 9600: the modem's own output, 16-bit mono\n"
    "  MESSAGE_FILE       the message; - reads standard input\n"
    "  OUT.wav            the WAV file to write\n"
    "\n"
    "Exit status: 0 written, 2 bad usage or input, 1 the file could not be written.\n";

struct TxOptions {
  DataRateMode mode = -1;
  FramingMode framing = SYNC_EOM;
  int carrier = 1800;
  int level = 75;
  int rate = kSoundCardRate;
  std::string input, output;
};

int usageError(const std::string& message) { return cli::usageError("tx", message); }



// Returns -1 when parsing succeeded, otherwise the exit status.
int parseArgs(int argc, char** argv, TxOptions& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool takesValue = a == "--mode" || a == "--framing" || a == "--carrier" || a == "--level" || a == "--rate";
    if (takesValue && i + 1 >= argc) return usageError(a + " needs a value");
    if (a == "--mode") {
      o.mode = modeFromCode(argv[++i]);
      if (!isDataMode(o.mode)) return usageError(std::string("unknown data-rate mode \"") + argv[i] + "\"");
    } else if (a == "--framing") {
      if (!cli::parseFraming(argv[++i], o.framing)) return usageError(std::string("unknown framing \"") + argv[i] + "\"");
    } else if (a == "--carrier") {
      if (!cli::parseCarrier(argv[++i], o.carrier))
        return usageError(std::string("carrier must be 1800, 1650 or 1500, not \"") + argv[i] + "\"");
    } else if (a == "--level") {
      if (!cli::parseInt(argv[++i], o.level) || o.level < 30 || o.level > 90)
        return usageError(std::string("level must be 30..90, not \"") + argv[i] + "\"");
    } else if (a == "--rate") {
      if (!cli::parseInt(argv[++i], o.rate) || (o.rate != kSoundCardRate && o.rate != kSampleRate))
        return usageError(std::string("rate must be 48000 or 9600, not \"") + argv[i] + "\"");
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (o.mode < 0) return usageError("--mode is required");
  if (positional.size() != 2) return usageError("expected MESSAGE_FILE and OUT.wav");
  o.input = positional[0];
  o.output = positional[1];
  return -1;
}

bool readMessage(const std::string& path, std::vector<uint8_t>& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The largest message the mode's bit ring (and for ASYNC_EOM the framer) accepts.
int maxMessageBytes(DataRateMode mode, FramingMode framing) {
  if (framing == ASYNC_EOM) {
    // Framed bytes travel 8 bits each; the framer's own limit is lower for most modes.
    const int ringBytes = (Transmitter::kRingBits - 32 - Transmitter::kFlushBits - blockDataBits(mode)) / 8;
    return std::min(kAsyncMaxDataBytes, (ringBytes - 2) * 8 / 10 - 1);
  }
  const int eomBits = framing == SYNC_NOE ? 0 : 32;
  return (Transmitter::kRingBits - eomBits - Transmitter::kFlushBits - blockDataBits(mode)) / 8;
}

// Warns with the byte offsets where the framing cannot carry the message, before anything is
// sent; false (after an error line) when nothing of it would arrive.
bool checkCarried(FramingMode framing, const std::vector<uint8_t>& message) {
  const auto found = findUncarriedBytes(framing, message.data(), message.size());
  if (found.empty()) return true;
  const char* name = framing == SYNC_NOE ? "SYNC_NOE" : framing == SYNC_EOM ? "SYNC_EOM" : "ASYNC_EOM";
  for (const UncarriedBytes& u : found)
    std::fprintf(stderr, "rqvel-modem tx: warning: %s cannot carry bytes %zu..%zu: %s\n", name, u.offset,
                 u.offset + u.length - 1, u.what);
  const size_t delivered = deliveredBytes(found, message.size());
  if (delivered == 0) {
    std::fprintf(stderr, "rqvel-modem tx: %s cannot carry this message: nothing of it would arrive\n", name);
    return false;
  }
  std::fprintf(stderr, "rqvel-modem tx: warning: the receiver will end the message after its first %zu of %zu bytes\n",
               delivered, message.size());
  return true;
}

}  // namespace

int runTxCommand(int argc, char** argv) {
  TxOptions o;
  if (const int status = parseArgs(argc, argv, o); status >= 0) return status;

  std::vector<uint8_t> message;
  if (!readMessage(o.input, message))
    return usageError("cannot read " + (o.input == "-" ? std::string("standard input") : o.input) + ": " +
                      std::strerror(errno));
  if (message.empty()) return usageError((o.input == "-" ? std::string("standard input") : o.input) + " is empty");
  const int limit = maxMessageBytes(o.mode, o.framing);
  if (static_cast<long>(message.size()) > limit)
    return usageError("message of " + std::to_string(message.size()) + " bytes is too long for " +
                      modeParams(o.mode).name + " in this framing (at most " + std::to_string(limit) + " bytes)");
  if (!checkCarried(o.framing, message)) return 2;

  auto modem = std::make_unique<ModemCore>();
  modem->setEventSink([](unsigned code, const float* payload) {
    if (code == EV_TEXT && !isEventSentinel(payload)) std::fputs(eventText(payload), stderr);
  });
  modem->setOutputBlockSize(kSamplesPerStep);
  modem->setCarrierFrequency(o.carrier);
  modem->setTxMode(o.mode);
  modem->setTxEnable(true);

  std::vector<uint8_t> bits = message;
  TxVariant variant = TxVariant::SyncEom;
  if (o.framing == SYNC_NOE) variant = TxVariant::SyncNoEom;
  if (o.framing == ASYNC_EOM) {
    variant = TxVariant::AsyncEom;
    bits = *frameAsync(message.data(), static_cast<int>(message.size()));
  }
  if (!modem->beginTransmit(variant, bits.data(), static_cast<int>(bits.size()))) return 2;

  Interpolator interpolator;
  std::vector<float> upsampled(kSamplesPerStep * kRateFactor);
  std::vector<int16_t> pcm;
  std::vector<int16_t> blockPcm(upsampled.size());
  do {
    modem->transmitStep();
    while (float* block = modem->takeTxBlock()) {
      const float* samples = block;
      int count = modem->outputBlockSize();
      if (o.rate == kSoundCardRate) {
        interpolator.process(block, count, upsampled.data());
        samples = upsampled.data();
        count *= kRateFactor;
      }
      toPcm16AtLevel(samples, count, o.level, blockPcm.data());
      pcm.insert(pcm.end(), blockPcm.begin(), blockPcm.begin() + count);
      modem->releaseTxBlock(block);
    }
  } while (modem->txState() != TX_IDLE);

  std::string error;
  if (!writeWav(o.output, o.rate, pcm.data(), pcm.size(), error)) {
    std::fprintf(stderr, "rqvel-modem tx: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s, %s, %d Hz: %zu bytes -> %.2f s of audio (%zu samples at %d/s) in %s\n",
               modeParams(o.mode).name, o.framing == SYNC_NOE ? "SYNC_NOE" : o.framing == SYNC_EOM ? "SYNC_EOM" : "ASYNC_EOM",
               o.carrier, message.size(), static_cast<double>(pcm.size()) / o.rate, pcm.size(), o.rate,
               o.output.c_str());
  return 0;
}

}  // namespace rqvel
