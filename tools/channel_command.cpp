#include "channel_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_file_source.h"
#include "audio/wav_file.h"
#include "channel/channel_presets.h"
#include "channel/hf_channel.h"
#include "cli_args.h"
#include "modem/modem_types.h"
#include "output_file.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem channel [--channel NAME] [--snr DB] [--delay MS] [--spread HZ]\n"
    "                           [--foff HZ] [--ppm P] [--seed N] [--bandlimit]\n"
    "                           [--channel-select C] IN OUT.wav\n"
    "\n"
    "Passes a recording through a simulated HF channel (Watterson model): one path, or two\n"
    "independently Rayleigh-fading paths with a Gaussian Doppler spectrum, plus white noise.\n"
    "The output lines up with the input sample for sample.\n"
    "\n"
    "  --channel NAME  awgn (default, one path that does not fade), good (0.5 ms, 0.1 Hz),\n"
    "                  moderate (1 ms, 0.5 Hz), poor (2 ms, 1 Hz), flutter (0.5 ms, 10 Hz),\n"
    "                  extreme (2 ms, 5 Hz), 5ms5hz (5 ms, 5 Hz)\n"
    "  --delay MS      differential delay of the second path, 0..10 ms (two paths)\n"
    "  --spread HZ     Doppler spread (two sigma) of each path, 0..50 Hz (two paths);\n"
    "                  --delay and --spread override the channel's own values\n"
    "  --snr DB        signal to noise ratio in 3 kHz: average signal power over the fading\n"
    "                  (the mean square of the input from its first to its last non-zero\n"
    "                  sample) to the noise power in a 3 kHz band; without it, no noise\n"
    "  --foff HZ       carrier frequency offset added to the signal\n"
    "  --ppm P         sending sample clock fast by P parts per million (-10000..10000):\n"
    "                  tones rise by that factor and the output is that much shorter\n"
    "  --seed N        seed of the fading and the noise (default 1): a seed repeats a run\n"
    "  --bandlimit     a radio's 300..3300 Hz filter on signal and noise\n"
    "  --channel-select C  which channel of a stereo recording: mix (default), left, right\n"
    "  --version       the program's version\n"
    "  IN              the recording: WAV or another format libsndfile reads, any sample\n"
    "                  format; 9600 and 48000 samples/s are kept, other rates (8000/s and\n"
    "                  up) resampled to 48000/s; - reads standard input\n"
    "  OUT.wav         16-bit mono WAV at that rate, under a temporary name renamed when\n"
    "                  complete; - writes standard output, pipes included; must not be IN;\n"
    "                  at the input's level, or as a whole below it where it would clip\n"
    "                  (a low SNR's noise; said on standard error)\n"
    "\n";

// The optionals tell an option that was not given from one given as 0: --delay 0 still turns a
// one-path channel into two paths, while no --delay keeps the preset's value.
struct ChannelOptions {
  std::string channel = "awgn";
  std::optional<double> snrDb, delayMs, spreadHz;
  double foffHz = 0.0;
  double ppm = 0.0;
  uint64_t seed = 1;
  bool bandLimit = false;
  ChannelSelect channels = ChannelSelect::Mix;
  std::string input, output;
};

int usageError(const std::string& message) { return cli::usageError("channel", message); }

void printUsage() {
  std::fputs(kUsage, stdout);
  std::fputs(cli::kExitStatusHelp, stdout);
}


bool parseSeed(const char* text, uint64_t& value) {
  // strtoull takes a sign and wraps negatives, so "-1" would become 18446744073709551615 instead
  // of an error.
  if (!text[0] || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good seed.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno == ERANGE) return false;
  value = v;
  return true;
}

// Returns -1 when parsing succeeded, otherwise the exit status.
int parseArgs(int argc, char** argv, ChannelOptions& o) {
  cli::ArgReader args(argc, argv);
  while (args.nextOption()) {
    const std::string a = args.option();
    // Printed help or version gives status 0, so the test is >= 0; only -1 means the option is one
    // of this command's own.
    if (const int status = cli::commonOption(args, "channel", printUsage); status >= 0) return status;
    if (a == "--bandlimit") {
      if (args.hasAttachedValue()) return usageError(a + " takes no value");
      o.bandLimit = true;
      continue;
    }
    const bool takesValue = a == "--channel" || a == "--snr" || a == "--delay" || a == "--spread" ||
                            a == "--foff" || a == "--ppm" || a == "--seed" || a == "--channel-select";
    // Tested before a value is taken, so a misspelt last option is called unknown rather than
    // short of a value. It also leaves --ppm as the only name that can reach the final else below.
    if (!takesValue) return usageError("unknown option " + a);
    std::string value;
    if (!args.takeValue(value)) return usageError(a + " needs a value");
    double number = 0.0;
    if (a == "--channel") {
      // The name has to be checked here, because makeConfig dereferences the preset's
      // configuration without a test.
      if (!channel::findChannelPreset(value)) return usageError("unknown channel \"" + value + "\"");
      o.channel = value;
    } else if (a == "--seed") {
      if (!parseSeed(value.c_str(), o.seed)) return usageError("seed must be a whole number 0 or more, not \"" + value + "\"");
    } else if (a == "--channel-select") {
      if (!cli::parseChannelSelect(value, o.channels))
        return usageError("channel-select must be mix, left or right, not \"" + value + "\"");
    } else if (!cli::parseNumber(value, number)) {
      // The condition above does the parsing for the numeric options below, which only store the
      // result. Text such as "abc" or "inf" stops here; ranges are not checked at this point.
      return usageError(a + " needs a number, not \"" + value + "\"");
    } else if (a == "--snr") {
      o.snrDb = number;
    } else if (a == "--delay") {
      o.delayMs = number;
    } else if (a == "--spread") {
      o.spreadHz = number;
    } else if (a == "--foff") {
      o.foffHz = number;
    } else {
      o.ppm = number;
    }
  }
  const std::vector<std::string>& operands = args.operands();
  if (operands.size() != 2) return usageError("expected IN and OUT.wav");
  o.input = operands[0];
  o.output = operands[1];
  if (sameFile(o.input, o.output)) return usageError("IN and OUT.wav are the same file (" + o.output + ")");
  return -1;
}

channel::HfChannelConfig makeConfig(const ChannelOptions& o, int sampleRate) {
  channel::HfChannelConfig c = *channel::presetConfig(o.channel, sampleRate);
  if (o.delayMs || o.spreadHz) {
    // A one-path preset lends no delay or spread to the pair, so whichever option is missing
    // counts as 0: awgn with --delay 2 becomes two paths, 2 ms apart, with 0 Hz spread. A two-path
    // preset keeps the value that was not overridden.
    if (c.paths == 1) c.delayMs = c.spreadHz = 0.0;
    c.paths = 2;
    if (o.delayMs) c.delayMs = *o.delayMs;
    if (o.spreadHz) c.spreadHz = *o.spreadHz;
  }
  c.snrDb = o.snrDb;
  c.carrierOffsetHz = o.foffHz;
  c.clockOffsetPpm = o.ppm;
  c.seed = o.seed;
  c.bandLimit = o.bandLimit;
  return c;
}

// Mean square from the first to the last non-zero sample: the transmission, without the
// silence a recording may have around it.
double signalPower(const std::vector<float>& x) {
  const auto first = std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; });
  // Empty or all-zero input leaves here, which also keeps the division below from dividing by
  // zero. The caller takes 0 to mean silence.
  if (first == x.end()) return 0.0;
  // base() of the reverse iterator points one past the last non-zero sample. For 0, 0.5, 0, -0.5,
  // 0 the range holds three samples, the inner zero included, and the result is 0.5 / 3.
  const auto last = std::find_if(x.rbegin(), x.rend(), [](float v) { return v != 0.0f; }).base();
  double sum = 0.0;
  for (auto it = first; it != last; ++it) sum += static_cast<double>(*it) * *it;
  return sum / static_cast<double>(last - first);
}

// The whole recording through the channel, shifted back by the channel's latency so the output
// lines up with the input.
std::vector<float> simulate(channel::HfChannel& ch, std::vector<float> in) {
  const int latency = ch.latencySamples();
  // Zeros behind the recording push its end out of the channel. With a latency of 100 and 20
  // samples withheld, 10000 samples are fed as 10120, and the first 100 of the output are dropped
  // at the end.
  in.resize(in.size() + latency + ch.withheldInput(), 0.0f);
  std::vector<float> out;
  out.reserve(in.size() + 16);
  constexpr int kBlock = 4800;
  // Sized by the channel for a full block, since the number of samples written can differ from the
  // number fed in; process returns the actual count.
  std::vector<float> block(ch.outputCapacity(kBlock));
  for (size_t at = 0; at < in.size(); at += kBlock) {
    const int n = static_cast<int>(std::min<size_t>(kBlock, in.size() - at));
    const int written = ch.process(in.data() + at, block.data(), n);
    out.insert(out.end(), block.begin(), block.begin() + written);
  }
  // The min keeps the erase inside the vector when less came out than the latency.
  out.erase(out.begin(), out.begin() + std::min<size_t>(latency, out.size()));
  return out;
}

// Noise far above the signal (a low SNR) would clip at full scale, and a clipped recording no
// longer holds the SNR asked for: the whole recording is scaled down instead. Returns the gain.
float fitFullScale(std::vector<float>& x) {
  constexpr float kFullScale = 32767.0f / 32768.0f;
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  if (peak <= kFullScale) return 1.0f;
  const float gain = kFullScale / peak;
  for (float& v : x) v *= gain;
  return gain;
}

std::vector<int16_t> toPcm(const std::vector<float>& x) {
  std::vector<int16_t> pcm(x.size());
  for (size_t n = 0; n < x.size(); ++n)
    pcm[n] = static_cast<int16_t>(std::clamp(std::round(static_cast<double>(x[n]) * 32768.0), -32768.0, 32767.0));
  return pcm;
}

std::string snrText(const std::optional<double>& snrDb) {
  if (!snrDb) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", *snrDb);
  return text;
}

// The whole recording, as 16-bit mono at 9600 or 48000 samples/s, scaled to full scale 1.
bool readInput(const ChannelOptions& o, int& rate, std::vector<float>& samples, std::string& error) {
  AudioFileSource source;
  // Only a file already at kSampleRate keeps that rate; any other, 8000 or 44100 for instance, is
  // read at kSoundCardRate.
  const auto rateFor = [](int fileRate) { return fileRate == kSampleRate ? kSampleRate : kSoundCardRate; };
  if (!source.open(o.input, rateFor, o.channels, error)) return false;
  rate = source.rate();
  std::vector<int16_t> block(kSoundCardRate);
  // read gives a sample count, 0 at the end and a negative value on failure.
  for (long got; (got = source.read(block.data(), static_cast<long>(block.size()))) != 0;) {
    if (got < 0) {
      error = source.error();
      return false;
    }
    // The same factor as in toPcm, so a sample the channel left unchanged would return to its
    // exact 16-bit value.
    for (long i = 0; i < got; ++i) samples.push_back(block[i] / 32768.0f);
  }
  return true;
}

bool writeOutput(const ChannelOptions& o, int rate, const std::vector<int16_t>& pcm, std::string& error) {
  OutputFile output;
  WavWriter wav;
  int fd = -1;
  // Each step needs the one before it, and the first to fail ends the chain with its reason in
  // error.
  if (!output.open(o.output, true, error) || (fd = output.descriptor(error)) < 0 || !wav.openDescriptor(fd, rate, error))
    return false;
  const bool written = wav.write(pcm.data(), pcm.size());
  // close comes first in the condition so that it runs even after a failed write, and its own
  // failure counts too. Either one returns before commit, so an incomplete file is not put in
  // place.
  if (!wav.close() || !written) {
    error = "writing " + output.name() + " failed: " + wav.error();
    return false;
  }
  return output.commit(error);
}

}  // namespace

int runChannelCommand(int argc, char** argv) {
  ChannelOptions o;
  if (const int status = parseArgs(argc, argv, o); status >= 0) return status;

  int rate = 0;
  std::vector<float> in;
  std::string error;
  if (!readInput(o, rate, in, error)) return usageError("cannot read " + error);

  channel::HfChannelConfig config = makeConfig(o, rate);
  if (config.snrDb) {
    config.signalPower = signalPower(in);
    if (config.signalPower == 0.0) return usageError(o.input + " is silent: no signal to set the SNR against");
  }
  if (const std::string why = channel::configError(config); !why.empty()) return usageError(why);

  channel::HfChannel ch(config);
  std::vector<float> heard = simulate(ch, std::move(in));
  const float gain = fitFullScale(heard);
  const std::vector<int16_t> pcm = toPcm(heard);
  if (!writeOutput(o, rate, pcm, error)) {
    std::fprintf(stderr, "rqvel-modem channel: %s\n", error.c_str());
    return cli::kExitOutputFailed;
  }
  if (gain < 1.0f)
    std::fprintf(stderr, "rqvel-modem channel: the output is %.1f dB below the input's level, so that it does not clip\n",
                 -20.0 * std::log10(gain));
  std::fprintf(stderr, "%s%s: %d path%s, %.2f ms, %.2f Hz, SNR %s, %.2f Hz, %.1f ppm, seed %llu: %zu samples at %d/s in %s\n",
               o.channel.c_str(), o.bandLimit ? " band-limited" : "", config.paths, config.paths == 1 ? "" : "s",
               config.delayMs, config.spreadHz, snrText(config.snrDb).c_str(),
               config.carrierOffsetHz, config.clockOffsetPpm, static_cast<unsigned long long>(config.seed), pcm.size(),
               rate, o.output == "-" ? "standard output" : o.output.c_str());
  return cli::kExitOk;
}

}  // namespace rqvel
