// What the MMI's raw CAT commands (RADCMD, HEXRADCMD) mean for a Hamlib radio: the frequency and
// mode commands of the dialects the built-in models speak are read back into requests Hamlib
// carries out on any radio. Understood:
//   text, ";"-separated: FA<digits> / FB<digits> (VFO A / B, Hz), MD<d> (1 LSB, 2 USB, 3 CW, 4 FM,
//     5 AM, 6 RTTY, 7 CWR, 9 RTTYR) and MD0<x> (as MD<d>, 8 PKTLSB, A PKTFM, B FM, C PKTUSB, D AM)
//   CI-V frames FE FE addr from cmd ... FD: 00/05 frequency (5 BCD bytes, least significant first),
//     01/06 mode (00 LSB, 01 USB, 02 AM, 03 CW, 04 RTTY, 05 FM, 07 CWR, 08 RTTYR, a filter byte may follow)
//   five-byte binary commands: opcode 01 frequency (4 BCD bytes, 10 Hz units, most significant
//     first), opcode 07 mode (00 LSB, 01 USB, 02 CW, 03 CWR, 04 AM, 08 FM, 0A PKTUSB, 0C PKTFM)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rqvel {

struct RigRequest {
  enum Kind { Frequency, Mode };
  Kind kind = Frequency;
  char vfo = 0;      // 'A', 'B', or 0 for the radio's current VFO
  double hz = 0.0;   // Frequency
  std::string mode;  // Mode: Hamlib's name of it ("USB", "PKTUSB", ...)

  bool operator==(const RigRequest&) const = default;
};

struct CatTranslation {
  std::vector<RigRequest> requests;
  // The commands that mean nothing Hamlib can do, as written (text, or hex bytes), one per entry.
  std::vector<std::string> unmapped;
};

CatTranslation translateCatCommand(std::string_view bytes);

}  // namespace rqvel
