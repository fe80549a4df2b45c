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

#include "audio/wav_file.h"
#include "channel/channel_presets.h"
#include "channel/hf_channel.h"
#include "cli_args.h"

namespace rqvel {
namespace {

constexpr const char* kUsage =
    "usage: rqvel-modem channel [--channel NAME] [--snr DB] [--delay MS] [--spread HZ]\n"
    "                           [--foff HZ] [--ppm P] [--seed N] [--bandlimit] IN.wav OUT.wav\n"
    "\n"
    "Passes a recording through a simulated HF channel (Watterson model): one path, or two\n"
    "independently Rayleigh-fading paths with a Gaussian Doppler spectrum, plus white noise.\n"
    "The output keeps the input's sample rate and lines up with it sample for sample.\n"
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
    "  IN.wav          16-bit mono WAV at 9600 or 48000 samples/s (a file with more\n"
    "                  channels contributes its first)\n"
    "  OUT.wav         16-bit mono WAV at the input's rate\n"
    "\n"
    "Exit status: 0 written, 2 bad usage or input, 1 the file could not be written.\n";

struct ChannelOptions {
  std::string channel = "awgn";
  std::optional<double> snrDb, delayMs, spreadHz;
  double foffHz = 0.0;
  double ppm = 0.0;
  uint64_t seed = 1;
  bool bandLimit = false;
  std::string input, output;
};

int usageError(const std::string& message) { return cli::usageError("channel", message); }


bool parseSeed(const char* text, uint64_t& value) {
  if (!text[0] || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno == ERANGE) return false;
  value = v;
  return true;
}

// Returns -1 when parsing succeeded, otherwise the exit status.
int parseArgs(int argc, char** argv, ChannelOptions& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--bandlimit") {
      o.bandLimit = true;
      continue;
    }
    const bool takesValue = a == "--channel" || a == "--snr" || a == "--delay" || a == "--spread" ||
                            a == "--foff" || a == "--ppm" || a == "--seed";
    if (takesValue && i + 1 >= argc) return usageError(a + " needs a value");
    if (takesValue) {
      const char* value = argv[++i];
      double number = 0.0;
      if (a == "--channel") {
        if (!channel::findChannelPreset(value)) return usageError(std::string("unknown channel \"") + value + "\"");
        o.channel = value;
      } else if (a == "--seed") {
        if (!parseSeed(value, o.seed)) return usageError(std::string("seed must be a whole number 0 or more, not \"") + value + "\"");
      } else if (!cli::parseNumber(value, number)) {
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
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usageError("expected IN.wav and OUT.wav");
  o.input = positional[0];
  o.output = positional[1];
  return -1;
}

channel::HfChannelConfig makeConfig(const ChannelOptions& o, int sampleRate) {
  channel::HfChannelConfig c = *channel::presetConfig(o.channel, sampleRate);
  if (o.delayMs || o.spreadHz) {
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
  if (first == x.end()) return 0.0;
  const auto last = std::find_if(x.rbegin(), x.rend(), [](float v) { return v != 0.0f; }).base();
  double sum = 0.0;
  for (auto it = first; it != last; ++it) sum += static_cast<double>(*it) * *it;
  return sum / static_cast<double>(last - first);
}

// The whole recording through the channel, shifted back by the channel's latency so the output
// lines up with the input.
std::vector<float> simulate(channel::HfChannel& ch, std::vector<float> in) {
  const int latency = ch.latencySamples();
  in.resize(in.size() + latency + ch.withheldInput(), 0.0f);
  std::vector<float> out;
  out.reserve(in.size() + 16);
  constexpr int kBlock = 4800;
  std::vector<float> block(ch.outputCapacity(kBlock));
  for (size_t at = 0; at < in.size(); at += kBlock) {
    const int n = static_cast<int>(std::min<size_t>(kBlock, in.size() - at));
    const int written = ch.process(in.data() + at, block.data(), n);
    out.insert(out.end(), block.begin(), block.begin() + written);
  }
  out.erase(out.begin(), out.begin() + std::min<size_t>(latency, out.size()));
  return out;
}

std::vector<int16_t> toPcm(const std::vector<float>& x, size_t& clipped) {
  std::vector<int16_t> pcm(x.size());
  clipped = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double v = std::round(static_cast<double>(x[n]) * 32768.0);
    if (v > 32767.0 || v < -32768.0) ++clipped;
    pcm[n] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return pcm;
}

std::string snrText(const std::optional<double>& snrDb) {
  if (!snrDb) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", *snrDb);
  return text;
}

}  // namespace

int runChannelCommand(int argc, char** argv) {
  ChannelOptions o;
  if (const int status = parseArgs(argc, argv, o); status >= 0) return status;

  WavData wav;
  std::string error;
  if (!readWav(o.input, wav, error)) return usageError("cannot read " + error);
  if (wav.sampleRate != 9600 && wav.sampleRate != 48000)
    return usageError(o.input + ": sample rate " + std::to_string(wav.sampleRate) + " (must be 9600 or 48000)");

  channel::HfChannelConfig config = makeConfig(o, wav.sampleRate);
  std::vector<float> in(wav.samples.size());
  std::transform(wav.samples.begin(), wav.samples.end(), in.begin(), [](int16_t s) { return s / 32768.0f; });
  if (config.snrDb) {
    config.signalPower = signalPower(in);
    if (config.signalPower == 0.0) return usageError(o.input + " is silent: no signal to set the SNR against");
  }
  if (const std::string why = channel::configError(config); !why.empty()) return usageError(why);

  channel::HfChannel ch(config);
  size_t clipped = 0;
  const std::vector<int16_t> pcm = toPcm(simulate(ch, std::move(in)), clipped);
  if (!writeWav(o.output, wav.sampleRate, pcm.data(), pcm.size(), error)) {
    std::fprintf(stderr, "rqvel-modem channel: %s\n", error.c_str());
    return 1;
  }
  if (clipped > 0)
    std::fprintf(stderr, "rqvel-modem channel: warning: %zu samples clipped at full scale (lower the input level)\n",
                 clipped);
  std::fprintf(stderr, "%s%s: %d path%s, %.2f ms, %.2f Hz, SNR %s, %.2f Hz, %.1f ppm, seed %llu: %zu samples at %d/s in %s\n",
               o.channel.c_str(), o.bandLimit ? " band-limited" : "", config.paths, config.paths == 1 ? "" : "s",
               config.delayMs, config.spreadHz, snrText(config.snrDb).c_str(),
               config.carrierOffsetHz, config.clockOffsetPpm, static_cast<unsigned long long>(config.seed), pcm.size(),
               wav.sampleRate, o.output.c_str());
  return 0;
}

}  // namespace rqvel
