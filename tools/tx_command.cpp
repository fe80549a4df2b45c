/*
 * Turns a message file into the WAV audio of one transmission. runTxCommand parses the options,
 * reads the message within the limit its mode and framing allow, and checks that the framing can
 * carry it, before any output is opened. modulate() then steps the modem until it is idle,
 * converting each block it yields to 16-bit samples for the WAV writer, which writes through the
 * descriptor of an OutputFile. The WAV file must be closed before the output is committed, and a
 * failure up to that point drops the output.
 */
#include "tx_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "audio/wav_file.h"
#include "cli_args.h"
#include "hostport/bytestream/framing_check.h"
#include "modem/modem_core.h"
#include "modem/tx/frame_async.h"
#include "output_file.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem tx --mode MODE [OPTIONS] MESSAGE_FILE OUT.wav\n"
    "\n"
    "Modulates a message into the audio of one complete MIL-STD-188-110A serial-tone\n"
    "transmission (lead-in, preamble, data, end of message, flush) and writes it to a WAV file,\n"
    "as fast as the CPU allows.\n"
    "\n"
    "  --mode MODE        data rate and interleave (required, any case): 75S 75L 150S 150L\n"
    "                     300S 300L 600S 600L 1200S 1200L 2400S 2400L 2400V 4800U\n"
    "  --framing FRAMING  how the message is framed (any case):\n"
    "                     SYNC_EOM (default): the bytes as they are, then the end-of-message\n"
    "                       pattern; carries any data, binary files included\n"
    "                     ASYNC_EOM: the bytes in start/stop frames, then the end-of-message\n"
    "                       pattern; for text: the receiver drops NUL bytes, and bytes that\n"
    "                       look like the pattern end the message there\n"
    "                     SYNC_NOE: the bytes, no end-of-message pattern; the receiver takes\n"
    "                       the flush (zero bytes) as the end, so it drops the message's\n"
    "                       trailing zero bytes and 22 zero bytes in a row end it there\n"
    "  --carrier HZ       audio carrier: 1800 (default), 1650 or 1500\n"
    "  --level PERCENT    transmit level 30..90 (default 75), as the station's: the modem's\n"
    "                     signal scaled by PERCENT/100. Its peaks then reach about two thirds\n"
    "                     of PERCENT % of full scale (75: about 50 %), its RMS about\n"
    "                     0.3 x PERCENT % (75: -13 dBFS); the summary line gives the peak\n"
    "  --rate RATE        48000 (default): what the sound card plays, 16-bit mono after\n"
    "                     interpolation by 5; 9600: the modem's own output, 16-bit mono\n"
    "  --version          the program's version\n"
    "  MESSAGE_FILE       the message; - reads standard input\n"
    "  OUT.wav            the WAV file to write, under a temporary name renamed when\n"
    "                     complete (an existing file stays as it was if anything fails);\n"
    "                     - writes standard output, pipes included\n"
    "\n";

// A mode of -1 stands for "not given" and is refused by parseArgs, so later code can rely on a
// real mode. The other fields start at the defaults named in the usage text.
struct TxOptions {
  DataRateMode mode = -1;
  FramingMode framing = SYNC_EOM;
  int carrier = 1800;
  int level = 75;
  int rate = kSoundCardRate;
  std::string input, output;
};

int usageError(const std::string& message) { return cli::usageError("tx", message); }

// The largest message the mode's bit ring (and for ASYNC_EOM the framer) accepts.
int maxMessageBytes(DataRateMode mode, FramingMode framing) {
  // Start/stop framing lengthens the message, so this limit is first worked out in framed bytes
  // and then converted back to message bytes.
  if (framing == ASYNC_EOM) {
    // Framed bytes travel 8 bits each; the framer's own limit is lower for most modes.
    const int ringBytes = (Transmitter::kRingBits - 32 - Transmitter::kFlushBits - blockDataBits(mode)) / 8;
    // The conversion charges ten bits for each message byte and keeps a small reserve. With
    // ringBytes at 1000, 998 * 8 / 10 gives 798, less 1 is 797; the framer's kAsyncMaxDataBytes
    // applies if it is lower.
    return std::min(kAsyncMaxDataBytes, (ringBytes - 2) * 8 / 10 - 1);
  }
  // Without an end-of-message pattern its 32 bits are free for data, so SYNC_NOE can take 4 bytes
  // more than SYNC_EOM in the same mode.
  const int eomBits = framing == SYNC_NOE ? 0 : 32;
  // Flush bits and blockDataBits(mode) are set aside as well; the division drops a partial byte.
  return (Transmitter::kRingBits - eomBits - Transmitter::kFlushBits - blockDataBits(mode)) / 8;
}

// The table is computed with the same function that sets the limit in runTxCommand, so the help
// and the check agree.
void printUsage() {
  std::fputs(kUsage, stdout);
  std::puts("Largest message, in bytes:\n  MODE    SYNC_EOM  SYNC_NOE  ASYNC_EOM");
  // Relies on the data modes being numbered without gaps from 0, as the loop ends at the first
  // number that is not a data mode.
  for (DataRateMode m = 0; isDataMode(m); ++m)
    std::printf("  %-6s %9d %9d %10d\n", modeParams(m).code, maxMessageBytes(m, SYNC_EOM), maxMessageBytes(m, SYNC_NOE),
                maxMessageBytes(m, ASYNC_EOM));
  std::puts("");
  std::fputs(cli::kExitStatusHelp, stdout);
}

// Returns -1 when parsing succeeded, otherwise the exit status.
int parseArgs(int argc, char** argv, TxOptions& o) {
  cli::ArgReader args(argc, argv);
  while (args.nextOption()) {
    const std::string a = args.option();
    // A status of 0 or more means the common option ended the command; a negative one leaves the
    // option to the code below.
    if (const int status = cli::commonOption(args, "tx", printUsage); status >= 0) return status;
    // Each name accepted here needs a branch in the chain below. The last branch does not test its
    // name and takes whatever remains, which is --rate, so a new option must go in before it.
    const bool takesValue = a == "--mode" || a == "--framing" || a == "--carrier" || a == "--level" || a == "--rate";
    if (!takesValue) return usageError("unknown option " + a);
    std::string v;
    if (!args.takeValue(v)) return usageError(a + " needs a value");
    if (a == "--mode") {
      if (!cli::parseDataMode(v, o.mode)) return usageError("unknown data-rate mode \"" + v + "\"");
    } else if (a == "--framing") {
      if (!cli::parseFraming(v, o.framing)) return usageError("unknown framing \"" + v + "\"");
    } else if (a == "--carrier") {
      if (!cli::parseCarrier(v, o.carrier)) return usageError("carrier must be 1800, 1650 or 1500, not \"" + v + "\"");
    } else if (a == "--level") {
      // The number is parsed straight into o.level, so a value out of range is stored too, but the
      // error status returned here ends the command before it is used.
      if (!cli::parseInt(v, o.level) || o.level < 30 || o.level > 90)
        return usageError("level must be 30..90, not \"" + v + "\"");
    } else if (!cli::parseInt(v, o.rate) || (o.rate != kSoundCardRate && o.rate != kSampleRate)) {
      return usageError("rate must be 48000 or 9600, not \"" + v + "\"");
    }
  }
  if (o.mode < 0) return usageError("--mode is required");
  const std::vector<std::string>& operands = args.operands();
  if (operands.size() != 2) return usageError("expected MESSAGE_FILE and OUT.wav");
  o.input = operands[0];
  o.output = operands[1];
  // Without this check the finished WAV would take the place of the message it was made from. An
  // output that does not exist yet cannot match.
  if (sameFile(o.input, o.output)) return usageError("MESSAGE_FILE and OUT.wav are the same file (" + o.output + ")");
  return -1;
}

// Reads at most limit + 1 bytes: enough to tell that a message is too long without holding an
// endless or huge input. False with error set when the input cannot be read.
bool readMessage(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& error) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  bool ok = true;
  // Opening a directory for reading succeeds, so it is caught here to give a clear reason in place
  // of the later read error.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot read " + name + ": it is a directory";
    ok = false;
  }
  // The extra byte lets the caller tell a message of exactly limit bytes, which is accepted, from
  // a longer one. With a limit of 100, 101 bytes in the buffer mean too long, however much more
  // the input holds.
  out.resize(limit + 1);
  size_t got = 0;
  // A pipe may deliver a little at a time, so reading goes on until the buffer is full, the input
  // ends or an error occurs.
  while (ok && got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + name + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Shrinks to what arrived; an empty input leaves an empty vector and still returns true, and the
  // caller refuses it.
  out.resize(got);
  if (!standardInput) ::close(fd);
  return ok;
}

// Runs the transmission and writes its audio, block by block, to the WAV writer. Returns the
// peak sample written, or -1 when a write failed.
int modulate(const TxOptions& o, const std::vector<uint8_t>& message, WavWriter& wav, size_t& samples) {
  auto modem = std::make_unique<ModemCore>();
  modem->setEventSink([](unsigned code, const float* payload) {
    // The modem's text goes to stderr because standard output may be carrying the WAV file.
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
    // Relies on the caller having held the message to maxMessageBytes, which for this framing
    // never exceeds kAsyncMaxDataBytes. From here on bits holds the framed bytes, so its size
    // differs from the message's.
    bits = *frameAsync(message.data(), static_cast<int>(message.size()));
  }
  if (!modem->beginTransmit(variant, bits.data(), static_cast<int>(bits.size()))) return -1;

  Interpolator interpolator;
  // Room for one output block after interpolation. At 9600/s the blocks are smaller and the same
  // pcm buffer is large enough.
  std::vector<float> upsampled(kSamplesPerStep * kRateFactor);
  std::vector<int16_t> pcm(upsampled.size());
  int peak = 0;
  samples = 0;
  // One step may yield several blocks or none, so the inner loop empties the queue before the
  // state is tested. Testing at the end makes sure that at least one step runs and that the blocks
  // of the last step are written.
  do {
    modem->transmitStep();
    while (float* block = modem->takeTxBlock()) {
      const float* signal = block;
      int count = modem->outputBlockSize();
      if (o.rate == kSoundCardRate) {
        interpolator.process(block, count, upsampled.data());
        signal = upsampled.data();
        count *= kRateFactor;
      }
      // Converted before the block is released, because at 9600/s signal still points into the
      // modem's own block.
      toPcm16AtLevel(signal, count, o.level, pcm.data());
      modem->releaseTxBlock(block);
      if (!wav.write(pcm.data(), static_cast<size_t>(count))) return -1;
      // Widened to int before abs, since the magnitude of -32768 does not fit in 16 bits. The peak
      // is thus 0..32768.
      for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
      samples += static_cast<size_t>(count);
    }
  } while (modem->txState() != TX_IDLE);
  return peak;
}

// Warns with the byte offsets where the framing cannot carry the message, before anything is
// sent; false (after an error line) when nothing of it would arrive.
bool checkCarried(FramingMode framing, const std::vector<uint8_t>& message) {
  const auto found = findUncarriedBytes(framing, message.data(), message.size());
  if (found.empty()) return true;
  const char* name = cli::framingName(framing);
  // The printed range includes its last byte: offset 10 with length 3 appears as bytes 10..12.
  for (const UncarriedBytes& u : found)
    std::fprintf(stderr, "rqvel-modem tx: warning: %s cannot carry bytes %zu..%zu: %s\n", name, u.offset,
                 u.offset + u.length - 1, u.what);
  // With nothing delivered the command stops with the usage status, before an output file is
  // opened. Otherwise the findings are warnings and the transmission goes ahead.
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

  // From this point the mode is known to be set, which the limit depends on.
  const int limit = maxMessageBytes(o.mode, o.framing);
  std::vector<uint8_t> message;
  std::string error;
  if (!readMessage(o.input, static_cast<size_t>(limit), message, error)) return usageError(error);
  const std::string inputName = o.input == "-" ? "standard input" : o.input;
  if (message.empty()) return usageError(inputName + " is empty");
  if (message.size() > static_cast<size_t>(limit))
    return usageError("the message in " + inputName + " is too long: " + modeParams(o.mode).name + " in " +
                      cli::framingName(o.framing) + " carries at most " + std::to_string(limit) + " bytes");
  if (!checkCarried(o.framing, message)) return cli::kExitUsage;

  OutputFile output;
  WavWriter wav;
  int fd = -1;
  // Seeking is requested because the WAV header is completed after the samples; for standard
  // output this means a temporary copy that is sent on at commit. The conditions run left to
  // right, and the first to fail leaves its reason in error.
  if (!output.open(o.output, true, error) || (fd = output.descriptor(error)) < 0 ||
      !wav.openDescriptor(fd, o.rate, error)) {
    std::fprintf(stderr, "rqvel-modem tx: %s\n", error.c_str());
    return cli::kExitOutputFailed;
  }
  size_t samples = 0;
  const int peak = modulate(o, message, wav, samples);
  // Closed whether or not modulate() succeeded, and before commit(), which renames or copies the
  // file and so needs the header to be final.
  const bool finished = wav.close();
  if (peak < 0 || !finished || !output.commit(error)) {
    // If modulating or closing failed, commit() was not called and the reason comes from the WAV
    // writer; otherwise error already holds the reason from commit().
    if (peak < 0 || !finished) error = "writing " + output.name() + " failed: " + wav.error();
    output.discard();
    std::fprintf(stderr, "rqvel-modem tx: %s\n", error.c_str());
    return cli::kExitOutputFailed;
  }
  // Printed to stderr so that it cannot end up in a WAV file on standard output. For example,
  // 96000 samples at 48000/s show as 2.00 s, and a peak of 16384 as 50 %.
  std::fprintf(stderr, "%s, %s, %d Hz: %zu bytes -> %.2f s of audio (%zu samples at %d/s, peak %.0f %% of full scale) in %s\n",
               modeParams(o.mode).name, cli::framingName(o.framing), o.carrier, message.size(),
               static_cast<double>(samples) / o.rate, samples, o.rate, 100.0 * peak / 32768.0, output.name().c_str());
  return cli::kExitOk;
}

}  // namespace rqvel
