#include "rx_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_file_source.h"
#include "audio/recording_names.h"
#include "cli_args.h"
#include "message_collector.h"
#include "message_output.h"
#include "modem/modem_core.h"
#include "modem/timestamp.h"
#include "output_file.h"
#include "recorded_block.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem rx [OPTIONS] IN [OUT_FILE]\n"
    "       rqvel-modem rx [OPTIONS] --split DIR IN\n"
    "\n"
    "Demodulates the MIL-STD-188-110A serial-tone transmissions in a recording, as fast as the\n"
    "CPU allows, and writes the user's bytes of every message it finds. The recording is read\n"
    "in blocks, so one of hours takes no more memory than one of seconds.\n"
    "\n"
    "  --framing FRAMING  how the sender framed the messages (any case):\n"
    "                     SYNC_EOM (default): any bytes, binary data included, then the\n"
    "                       end-of-message pattern; the framing for files\n"
    "                     ASYNC_EOM: text in start/stop frames, then the end-of-message\n"
    "                       pattern; NUL bytes are dropped, and bytes that look like the\n"
    "                       pattern end the message early\n"
    "                     SYNC_NOE: no end-of-message pattern; a message ends at the\n"
    "                       sender's flush (22 zero bytes), so its trailing zero bytes are\n"
    "                       dropped and 22 zero bytes in a row end it early\n"
    "  --carrier HZ       audio carrier: 1800 (default), 1650 or 1500\n"
    "  --squelch LEVEL    preamble squelch: 8 off (default), 9 low, 10 high\n"
    "  --agc MODE         0 off, 1 target 0.1, 2 target 0.045 (default)\n"
    "  --channel-select C which channel of a stereo recording: mix (default), left, right\n"
    "  --split DIR        each message in a file of its own in DIR (made if missing):\n"
    "                     message-001.bin, message-002.bin, ...; a message cut short is\n"
    "                     named message-NNN-partial.bin. Numbering goes on from the message\n"
    "                     files already in DIR, none is overwritten\n"
    "  --quiet            no receiver event lines, only the summary line of each message\n"
    "  --version          the program's version\n"
    "  IN                 the recording: WAV or another format libsndfile reads, any sample\n"
    "                     format (16/24/32-bit integer, float) and rate (8000/s and up; 48000/s\n"
    "                     goes through the sound card path's decimator, other rates are\n"
    "                     resampled to the modem's 9600/s); - reads standard input; a\n"
    "                     directory: the recordings rqvel --record made in it (rx-*.wav),\n"
    "                     in time order, as one recording (a message may run on from one\n"
    "                     file into the next)\n"
    "  OUT_FILE           the messages, one after the other; - or none: standard output.\n"
    "                     Written under a temporary name and renamed when done: left as it\n"
    "                     was when no message is found or writing fails; must not be IN\n"
    "\n"
    "Event lines and summary lines are stamped HH:MM:SS.s with the position in the recording\n"
    "the receiver had reached, not the clock; in a recording named as rqvel --record names\n"
    "them (rx-20270103T1400Z.wav: UTC, from 14:00), with the time that position was heard, as\n"
    "the station stamps its event lines (Jan-03-2027 14:00:05). They go to standard output, or\n"
    "to standard error when the messages do.\n"
    "A message cut short (the signal lost, or the recording ended, before its end) is written\n"
    "as far as it arrived, marked in its summary line, on standard error and in its --split\n"
    "file name. A message whose last interleaver block the recording holds only in part is\n"
    "cut short even when an end-of-message pattern was decoded from it.\n"
    "\n";

// Audio fed after the end of the file so that the receiver's pipeline (two blocks of history,
// one interleaver block of decoding lag) gives out the end of the last message.
constexpr int kTrailingBlocks = 30;

// After a successful parse either output or splitDir is set, not both; runRxCommand picks the kind
// of output by whether splitDir is empty. RxRun keeps a reference to this struct.
struct RxCommandOptions {
  FramingMode framing = SYNC_EOM;
  int carrier = 1800;
  float squelch = 8.0f;
  int agc = 2;
  bool quiet = false;
  ChannelSelect channels = ChannelSelect::Mix;
  std::string input, output, splitDir;
};

int usageError(const std::string& message) { return cli::usageError("rx", message); }

void printUsage() {
  std::fputs(kUsage, stdout);
  std::fputs(cli::kExitStatusHelp, stdout);
}

// Returns -1 when parsing succeeded, otherwise the exit status.
int parseArgs(int argc, char** argv, RxCommandOptions& o) {
  cli::ArgReader args(argc, argv);
  while (args.nextOption()) {
    const std::string a = args.option();
    // A negative status means the option was not one of the common ones and is handled below; any
    // other value ends the command with that status.
    if (const int status = cli::commonOption(args, "rx", printUsage); status >= 0) return status;
    if (a == "--quiet") {
      if (args.hasAttachedValue()) return usageError(a + " takes no value");
      o.quiet = true;
      continue;
    }
    // The name is checked before a value is taken, so a mistyped option is reported as unknown and
    // not as lacking a value. The last branch of the chain below has no test of its own because
    // --split is the one name left.
    const bool takesValue = a == "--framing" || a == "--carrier" || a == "--squelch" || a == "--agc" ||
                            a == "--channel-select" || a == "--split";
    if (!takesValue) return usageError("unknown option " + a);
    std::string v;
    if (!args.takeValue(v)) return usageError(a + " needs a value");
    int n = 0;
    if (a == "--framing") {
      if (!cli::parseFraming(v, o.framing)) return usageError("unknown framing \"" + v + "\"");
    } else if (a == "--carrier") {
      if (!cli::parseCarrier(v, o.carrier)) return usageError("carrier must be 1800, 1650 or 1500, not \"" + v + "\"");
    } else if (a == "--squelch") {
      if (!cli::parseInt(v, n) || n < 8 || n > 10) return usageError("squelch must be 8, 9 or 10, not \"" + v + "\"");
      o.squelch = static_cast<float>(n);
    } else if (a == "--agc") {
      if (!cli::parseInt(v, n) || n < 0 || n > 2) return usageError("agc must be 0, 1 or 2, not \"" + v + "\"");
      o.agc = n;
    } else if (a == "--channel-select") {
      if (!cli::parseChannelSelect(v, o.channels))
        return usageError("channel-select must be mix, left or right, not \"" + v + "\"");
    } else {
      // An empty name has to be refused, since an empty splitDir means that --split was not given.
      if (v.empty()) return usageError("--split needs a directory");
      o.splitDir = v;
    }
  }
  const std::vector<std::string>& operands = args.operands();
  // With --split the messages go to the directory, so a second operand would have no use and is
  // refused.
  const size_t most = o.splitDir.empty() ? 2 : 1;
  if (operands.empty() || operands.size() > most)
    return usageError(o.splitDir.empty() ? "expected IN and optionally OUT_FILE" : "expected IN only with --split");
  o.input = operands[0];
  if (operands.size() > 1) o.output = operands[1];
  if (o.output.empty() && o.splitDir.empty()) o.output = "-";
  if (sameFile(o.input, o.output)) return usageError("IN and OUT_FILE are the same file (" + o.output + ")");
  return -1;
}

// "HH:MM:SS.s" of a position in samples at the modem's rate.
std::string recordingTime(int64_t samples) {
  // Works in whole tenths of a second, rounded down. At 9600/s, 35744640 samples are 37234 tenths:
  // 37234 / 36000 = 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4 tenths, giving
  // "01:02:03.4".
  const int64_t tenths = samples * 10 / kSampleRate;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36000),
                static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10));
  return text;
}

const char* endText(MessageEnd how) {
  switch (how) {
    case MessageEnd::EndOfMessage: return "end of message";
    case MessageEnd::Flush: return "ended by the flush";
    case MessageEnd::SignalLost: return "CUT SHORT: the signal was lost";
    case MessageEnd::RecordingEnded: return "CUT SHORT: the recording ended first";
  }
  return "";
}

// One file of what a run reads, with its UTC start when its name gives one.
struct InputPart {
  std::string path;
  std::optional<std::time_t> start;
};

// IN itself, or the recorder's files in the directory IN, oldest first.
bool inputParts(const std::string& in, std::vector<InputPart>& parts, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (in == "-" || !fs::is_directory(in, ec)) {
    const auto name = parseRecordingName(fs::path(in).filename().string());
    parts = {{in, name ? std::optional<std::time_t>(name->start) : std::nullopt}};
    return true;
  }
  for (const auto& entry : fs::directory_iterator(in, ec)) {
    const auto name = parseRecordingName(entry.path().filename().string());
    if (name && name->kind == RecordingKind::Received) parts.push_back({entry.path().string(), name->start});
  }
  std::sort(parts.begin(), parts.end(), [](const InputPart& a, const InputPart& b) { return *a.start < *b.start; });
  if (parts.empty()) error = in + ": no recordings (rx-YYYYMMDDTHHMMZ.wav) in this directory";
  return !parts.empty();
}

// One pass of the receiver over a recording, writing each message as it completes.
class RxRun {
 public:
  RxRun(const RxCommandOptions& o, std::vector<InputPart> parts, AudioFileSource& source, MessageOutput& output,
        FILE* lines)
      : o_(o), parts_(std::move(parts)), source_(source), output_(output), lines_(lines),
        modem_(std::make_unique<ModemCore>()),
        collector_(*modem_, o.framing, [this](std::string_view bytes, MessageEnd how) { return onMessage(bytes, how); }) {
    modem_->setTimestampSource([this] { return stamp(); });
    modem_->setCarrierFrequency(o.carrier);
    modem_->setSquelchLevel(o.squelch);
    modem_->setAgcMode(o.agc);
    modem_->setByteSink([this](int b) { collector_.onDecodedByte(b); });
    modem_->setEventSink([this](unsigned code, const float* payload) { onEvent(code, payload); });
    modem_->setRxEnable(true);
  }

  // Meant for one call per object: the position, the counters and the errors are not reset.
  int run();

 private:
  void onEvent(unsigned code, const float* payload);
  bool onMessage(std::string_view bytes, MessageEnd how);
  void feedFile();
  bool nextPart(size_t part);
  void feedTrailingSilence();
  std::string stamp() const;

  const RxCommandOptions& o_;
  const std::vector<InputPart> parts_;
  AudioFileSource& source_;
  MessageOutput& output_;
  FILE* lines_;
  std::unique_ptr<ModemCore> modem_;
  MessageCollector collector_;
  int64_t fed_ = 0;  // samples given to the receiver, at 9600/s
  int64_t padding_ = 0;  // of those, the silence after the recording's end
  std::optional<std::time_t> partStart_;  // the UTC start of the file being read
  int64_t partFed_ = 0;                   // samples of it given to the receiver
  std::string messageStart_;
  int64_t firstBlockFull_ = -1;  // where this reception's first interleaver block was full
  int64_t recordingEnd_ = -1;    // the samples of the recording, once all are fed
  DataRateMode messageMode_ = -1;
  int messages_ = 0;
  int cutShort_ = 0;
  bool readFailed_ = false;
  std::string readError_;
  // The first failure to store or finish. Once it is set, no further message is stored and the
  // feeding loops stop.
  std::string outputError_;
};

// The silence fed after the recording's end lets the receiver finish; what it says then is
// stamped at the end of the recording, not at a time the recording does not hold.
std::string RxRun::stamp() const {
  if (partStart_) return formatTimestamp(*partStart_ + static_cast<std::time_t>((partFed_ - padding_) / kSampleRate));
  return recordingTime(fed_ - padding_);
}

void RxRun::onEvent(unsigned code, const float* payload) {
  if (code == EV_RX_SYNC) {
    messageStart_ = stamp();
    messageMode_ = modem_->rxMode();
    firstBlockFull_ = -1;
  }
  if (code == EV_RX_IDLE) collector_.onReceiverIdle();
  if (code != EV_TEXT) return;
  if (eventSentinel(payload) == kSentinelDataState) {
    firstBlockFull_ = fed_;
    collector_.onDataStateMarker();
  }
  if (isEventSentinel(payload) || o_.quiet) return;
  std::string line = eventText(payload);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::fprintf(lines_, "%s\n", line.c_str());
}

bool RxRun::onMessage(std::string_view bytes, MessageEnd how) {
  if (how != MessageEnd::SignalLost && recordingEnd_ >= 0 &&
      !messageEndWasRecorded(messageMode_, firstBlockFull_, fed_, recordingEnd_))
    how = MessageEnd::RecordingEnded;
  const bool cut = how == MessageEnd::SignalLost || how == MessageEnd::RecordingEnded;
  ++messages_;
  if (cut) ++cutShort_;
  std::string where, error;
  const bool stored = outputError_.empty() && output_.store(bytes, cut, where, error);
  if (!stored && outputError_.empty()) outputError_ = error;
  const char* mode = isDataMode(messageMode_) ? modeParams(messageMode_).name : "unknown mode";
  std::fprintf(lines_, "%s: message %d: %zu bytes, %s, preamble found %s, %s%s%s\n", stamp().c_str(), messages_,
               bytes.size(), mode, messageStart_.c_str(), endText(how), where.empty() ? "" : " -> ", where.c_str());
  if (cut && lines_ != stderr)
    std::fprintf(stderr, "rqvel-modem rx: message %d was cut short (%s) after %zu bytes; kept%s%s\n", messages_,
                 how == MessageEnd::SignalLost ? "the signal was lost" : "the recording ended before it did",
                 bytes.size(), where.empty() ? "" : " in ", where.c_str());
  return stored;
}

void RxRun::feedFile() {
  std::vector<int16_t> block(kSamplesPerStep);
  for (size_t part = 0; part < parts_.size(); ++part) {
    if (part > 0 && !nextPart(part)) return;
    for (;;) {
      const long got = source_.read(block.data(), kSamplesPerStep);
      if (got < 0) {
        readFailed_ = true;
        readError_ = source_.error();
      }
      if (got <= 0) break;
      fed_ += got;
      partFed_ += got;
      padding_ = 0;
      modem_->receiveSamples(block.data(), static_cast<int>(got));
      // Nothing more could be delivered.
      if (!outputError_.empty()) return;
    }
    if (readFailed_) return;
  }
}

// A file that starts where the one before ended (within a second) goes on without a break;
// after a gap the message being received is ended first, as at the end of a recording.
bool RxRun::nextPart(size_t part) {
  const InputPart& before = parts_[part - 1];
  const InputPart& next = parts_[part];
  const bool joined = before.start && next.start &&
                      std::llabs(*next.start - *before.start - partFed_ / kSampleRate) <= 1;
  std::string error;
  if (!joined || !source_.continueWith(next.path, error)) {
    recordingEnd_ = fed_;
    feedTrailingSilence();
    recordingEnd_ = -1;
    if (!source_.open(next.path, kSampleRate, o_.channels, error)) {
      readFailed_ = true;
      readError_ = error;
      return false;
    }
  }
  partStart_ = next.start;
  partFed_ = 0;
  return true;
}

void RxRun::feedTrailingSilence() {
  const std::vector<int16_t> silence(kSamplesPerStep, 0);
  for (int b = 0; b < kTrailingBlocks && (b < 3 || modem_->isReceiving()) && outputError_.empty(); ++b) {
    fed_ += kSamplesPerStep;
    partFed_ += kSamplesPerStep;
    padding_ += kSamplesPerStep;
    modem_->receiveSamples(silence.data(), kSamplesPerStep);
  }
  if (modem_->isReceiving()) modem_->resetReceiver();  // the file ended inside a message
}

int RxRun::run() {
  partStart_ = parts_.front().start;
  feedFile();
  recordingEnd_ = fed_;
  if (!readFailed_) feedTrailingSilence();

  std::string error;
  if (outputError_.empty() && !output_.finish(messages_ > 0, error)) outputError_ = error;
  const bool linesFailed = lines_ == stdout && (std::fflush(stdout) != 0 || std::ferror(stdout));
  if (source_.clippedSamples() > 0)
    std::fprintf(stderr, "rqvel-modem rx: warning: %lld samples of %s were past full scale and clipped\n",
                 source_.clippedSamples(), source_.file().name().c_str());
  if (readFailed_) std::fprintf(stderr, "rqvel-modem rx: %s\n", readError_.c_str());
  if (!outputError_.empty()) std::fprintf(stderr, "rqvel-modem rx: %s\n", outputError_.c_str());
  if (linesFailed) std::fprintf(stderr, "rqvel-modem rx: writing the event lines to standard output failed\n");
  if (!outputError_.empty() || linesFailed) return cli::kExitOutputFailed;
  if (readFailed_) return cli::kExitUsage;
  if (messages_ == 0) {
    const std::string& where = parts_.size() > 1 ? o_.input : source_.file().name();
    std::fprintf(stderr, "rqvel-modem rx: no message found in %s\n", where.c_str());
    return cli::kExitNoMessage;
  }
  return cutShort_ > 0 ? cli::kExitCutShort : cli::kExitOk;
}

}  // namespace

int runRxCommand(int argc, char** argv) {
  RxCommandOptions o;
  if (const int status = parseArgs(argc, argv, o); status >= 0) return status;

  std::vector<InputPart> parts;
  std::string error;
  if (!inputParts(o.input, parts, error)) return usageError("cannot read " + error);
  AudioFileSource source;
  if (!source.open(parts.front().path, kSampleRate, o.channels, error)) return usageError("cannot read " + error);

  MessageOutput output;
  const bool opened = o.splitDir.empty() ? output.openFile(o.output, error) : output.openDirectory(o.splitDir, error);
  if (!opened) {
    std::fprintf(stderr, "rqvel-modem rx: %s\n", error.c_str());
    return cli::kExitOutputFailed;
  }
  RxRun run(o, std::move(parts), source, output, output.toStandardOutput() ? stderr : stdout);
  return run.run();
}

}  // namespace rqvel
