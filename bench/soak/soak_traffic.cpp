#include "soak_traffic.h"

#include "modem/mode_table.h"
#include "hostport/remote_commands.h"

namespace rqvel::soak {

const char* framingName(Framing f) {
  switch (f) {
    case Framing::SyncEom: return "SYNC_EOM";
    case Framing::AsyncEom: return "ASYNC_EOM";
    case Framing::SyncNoe: return "SYNC_NOE";
    case Framing::Trans: return "TRANS";
  }
  return "";
}

std::vector<Case> trafficCases() {
  const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
  const Framing framings[] = {Framing::SyncEom, Framing::AsyncEom, Framing::SyncNoe, Framing::Trans};
  static const char* kChannels[] = {"clean", "awgn", "good", "moderate"};
  std::vector<Case> cases;
  for (std::size_t m = 0; m < std::size(modes); ++m)
    for (std::size_t f = 0; f < std::size(framings); ++f) {
      // The channel turns with the mode, so every framing meets every channel.
      const std::size_t pick = (m + f) % 4;
      if (modes[m] == 13) {  // uncoded: one bit error loses the message; no fading
        cases.push_back({modes[m], framings[f], pick % 2 ? "awgn" : "clean", 25.0});
        continue;
      }
      cases.push_back({modes[m], framings[f], kChannels[pick], pick == 1 ? 20.0 : 30.0});
    }
  return cases;
}

std::string messageBytes(const Case& c, int number, std::mt19937& rng) {
  const int longest = c.mode <= 1 ? 60 : c.mode <= 3 ? 120 : 400;
  std::string text = "SOAK " + std::to_string(number) + " " + std::string(dataRateCode(c.mode)) + " " +
                     framingName(c.framing) + " ";
  const int extra = std::uniform_int_distribution<int>(10, longest)(rng);
  const bool binary = c.framing == Framing::SyncEom || c.framing == Framing::Trans;
  for (int i = 0; i < extra; ++i) {
    char ch = binary ? static_cast<char>(rng() & 0xFF) : static_cast<char>(' ' + rng() % 95);
    // No "<<CMD", "<>" or ">>": the station would take the message for a command and refuse it.
    if (ch == '<' || ch == 0 || (ch == '>' && text.back() == '>')) ch = 'x';
    text += ch;
  }
  return text + "\r\n";
}

double receivedWithin(const Case& c, std::size_t bytes) {
  const ModeParams& p = modeParams(c.mode);
  const double rate = p.stepBits * 5.0;
  const double block = p.blockBits / rate;
  return p.preambleFrames * 0.2 + 2.0 * static_cast<double>(bytes) * 8.0 / rate + 2.0 * block + 15.0;
}

}  // namespace rqvel::soak
