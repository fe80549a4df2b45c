#include "rx_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "modem/modem_core.h"
#include "cli_args.h"
#include "message_collector.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem rx [--framing FRAMING] [--carrier HZ] [--squelch LEVEL] [--agc MODE]\n"
    "                      [--quiet] IN.wav [OUT_FILE]\n"
    "\n"
    "Demodulates the MIL-STD-188-110A serial-tone transmissions in a WAV file, as fast as the\n"
    "CPU allows, prints the receiver's time-stamped event lines and writes the user's bytes of\n"
    "every completed message.\n"
    "\n"
    "  --framing FRAMING  SYNC_EOM (default): bytes least significant bit first, a message ends\n"
    "                     with the end-of-message pattern; ASYNC_EOM: bytes in start/stop\n"
    "                     frames, then the end-of-message pattern; SYNC_NOE: no end-of-message\n"
    "                     pattern, a message ends at the transmitter's flush (22 zero bytes\n"
    "                     in a row, which binary data must not contain) or when the receiver\n"
    "                     loses the signal; its trailing zero bytes are dropped\n"
    "  --carrier HZ       audio carrier: 1800 (default), 1650 or 1500\n"
    "  --squelch LEVEL    preamble squelch: 8 off (default), 9 low, 10 high\n"
    "  --agc MODE         0 off, 1 target 0.1, 2 target 0.045 (default)\n"
    "  --quiet            no event lines\n"
    "  IN.wav             16-bit mono at 48000 samples/s (decimated by 5 through the sound\n"
    "                     path's anti-alias filter) or 9600 samples/s\n"
    "  OUT_FILE           where the messages go, one after the other; standard output when\n"
    "                     absent (the event lines then go to standard error)\n"
    "\n"
    "Exit status: 0 at least one message decoded, 1 none, 2 bad usage or input, 3 the output\n"
    "could not be written.\n";

// Audio fed after the end of the file so that the receiver's pipeline (two blocks of history,
// one interleaver block of decoding lag) gives out the end of the last message.
constexpr int kTrailingBlocks = 30;

struct RxCommandOptions {
  FramingMode framing = SYNC_EOM;
  int carrier = 1800;
  float squelch = 8.0f;
  int agc = 2;
  bool quiet = false;
  std::string input, output;
};

int usageError(const std::string& message) { return cli::usageError("rx", message); }


int parseArgs(int argc, char** argv, RxCommandOptions& o) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--quiet") {
      o.quiet = true;
      continue;
    }
    const bool takesValue = a == "--framing" || a == "--carrier" || a == "--squelch" || a == "--agc";
    if (takesValue && i + 1 >= argc) return usageError(a + " needs a value");
    int v = 0;
    if (a == "--framing") {
      const std::string f = argv[++i];
      if (!cli::parseFraming(f, o.framing)) return usageError("unknown framing \"" + f + "\"");
    } else if (a == "--carrier") {
      if (!cli::parseCarrier(argv[++i], v))
        return usageError(std::string("carrier must be 1800, 1650 or 1500, not \"") + argv[i] + "\"");
      o.carrier = v;
    } else if (a == "--squelch") {
      if (!cli::parseInt(argv[++i], v) || v < 8 || v > 10)
        return usageError(std::string("squelch must be 8, 9 or 10, not \"") + argv[i] + "\"");
      o.squelch = static_cast<float>(v);
    } else if (a == "--agc") {
      if (!cli::parseInt(argv[++i], v) || v < 0 || v > 2)
        return usageError(std::string("agc must be 0, 1 or 2, not \"") + argv[i] + "\"");
      o.agc = v;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else {
      if (++positional > 2) return usageError("expected IN.wav and optionally OUT_FILE");
      (positional == 1 ? o.input : o.output) = a;
    }
  }
  if (positional == 0) return usageError("expected IN.wav and optionally OUT_FILE");
  return -1;
}

bool loadAudio(const std::string& path, std::vector<int16_t>& samples, std::string& error) {
  WavData wav;
  if (!readWav(path, wav, error)) return false;
  if (wav.sampleRate == kSampleRate) {
    samples = std::move(wav.samples);
    return true;
  }
  if (wav.sampleRate != kSoundCardRate) {
    error = path + ": sample rate " + std::to_string(wav.sampleRate) + "/s; expected 48000 or 9600";
    return false;
  }
  const size_t usable = wav.samples.size() / kRateFactor * kRateFactor;
  samples.resize(usable / kRateFactor);
  Decimator decimator;
  decimator.process(wav.samples.data(), static_cast<int>(usable), samples.data());
  return true;
}

void printEventLine(FILE* where, const float* payload) {
  std::string line = eventText(payload);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::fprintf(where, "%s\n", line.c_str());
}

}  // namespace

int runRxCommand(int argc, char** argv) {
  RxCommandOptions o;
  if (const int status = parseArgs(argc, argv, o); status >= 0) return status;

  std::vector<int16_t> samples;
  std::string error;
  if (!loadAudio(o.input, samples, error)) return usageError(error);

  FILE* out = stdout;
  if (!o.output.empty()) {
    out = std::fopen(o.output.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "rqvel-modem rx: cannot write %s: %s\n", o.output.c_str(), std::strerror(errno));
      return 3;
    }
  }
  FILE* events = o.output.empty() ? stderr : stdout;

  auto modem = std::make_unique<ModemCore>();
  MessageCollector collector(*modem, o.framing, [out](std::string_view bytes, MessageEnd) {
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fflush(out) == 0 && written;
  });
  modem->setCarrierFrequency(o.carrier);
  modem->setSquelchLevel(o.squelch);
  modem->setAgcMode(o.agc);
  modem->setByteSink([&collector](int b) { collector.onDecodedByte(b); });
  modem->setEventSink([&](unsigned code, const float* payload) {
    if (code == EV_RX_IDLE) collector.onReceiverIdle();
    if (code != EV_TEXT) return;
    if (eventSentinel(payload) == kSentinelDataState) collector.onDataStateMarker();
    if (!isEventSentinel(payload) && !o.quiet) printEventLine(events, payload);
  });
  modem->setRxEnable(true);

  for (size_t i = 0; i < samples.size(); i += kSamplesPerStep) {
    const int n = static_cast<int>(std::min<size_t>(kSamplesPerStep, samples.size() - i));
    modem->receiveSamples(samples.data() + i, n);
  }
  const std::vector<int16_t> silence(kSamplesPerStep, 0);
  for (int b = 0; b < kTrailingBlocks && (b < 3 || modem->isReceiving()); ++b)
    modem->receiveSamples(silence.data(), kSamplesPerStep);
  if (modem->isReceiving()) modem->resetReceiver();  // the file ended inside a message

  const bool writeFailed = collector.writeFailed() || (out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0);
  if (writeFailed) {
    std::fprintf(stderr, "rqvel-modem rx: writing %s failed\n", o.output.empty() ? "standard output" : o.output.c_str());
    return 3;
  }
  return collector.messages() > 0 ? 0 : 1;
}

}  // namespace rqvel
