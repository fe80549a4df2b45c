// End-of-message byte patterns as they appear in received message text (after bit reversal or
// asynchronous deframing): D2 A6 A5 is the byte-aligned pattern; 69 5A 9B, D2 5A 9B and
// DA 4B 13 are what the asynchronous deframer makes of the raw pattern behind start/stop
// data, depending on how the transmitter padded its last frame; the two-byte forms are the
// fragments a damaged pattern leaves.
//
// The one rule every delivery path applies (findEomCut):
// - ASYNC_EOM: a full form ends the message where it first stands.
// - A fragment (in SYNC_EOM also the byte-aligned pattern without its last byte, which the raw
//   matcher did not see complete) ends the message only as a damaged end of message: it starts
//   within the last four bytes of the text (NUL bytes at the end not counted), in ASYNC_EOM
//   right behind a NUL (the transmitter's terminator), and the transmission's data has ended
//   behind it (ReceivedByteCallbacks::dataEnded). Anywhere else it is data and arrives whole.
// - SYNC_NOE carries no pattern: nothing in its text ends a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "modem/modem_types.h"

namespace rqvel {

enum class EomMatch {
  None,
  Hardware,  // 69 5A 9B: "Hardware Modem Detected"
  Full,      // DA 4B 13, D2 5A 9B or D2 A6 A5
  D25A,      // D2 5A: ends the message without the partial-EOM line
  Partial,   // any other fragment: "Partial EOM Detected"
};

struct EomCut {
  EomMatch kind = EomMatch::None;
  // Length of the message: the text before the pattern, in ASYNC_EOM also without the
  // transmitter's NUL terminator (and the NUL of its padding) in front of it.
  size_t messageLength = 0;
  bool found() const { return kind != EomMatch::None; }
};

// Every form anywhere in the text, as the station's delivery paths scan it today: these take
// "iZ" or a full form inside data for an end of message too, where findEomCut does not.
// The display path's reading, strongest finding first.
EomMatch scanDisplayEom(std::string_view text);
// The data-port path looks only at the four full patterns and the fragments D2 5A and 69 5A.
struct DataPortEomScan {
  bool hardware = false;  // 69 5A 9B
  bool full = false;      // any of the four full patterns
  bool partial = false;   // D2 5A or 69 5A
};
DataPortEomScan scanDataPortEom(std::string_view text);
// Removes every occurrence of 69 5A 9B, DA 4B 13, D2 5A 9B, D2 A6 A5 and D2 5A, in that order.
void removeEomPatterns(std::string& text);

// Where the message in `text` ends, by the rule above. `dataEnded`: the transmission's data
// has ended since the last byte of the text (only zeros followed). Only forms starting at or
// after `from` count: a caller that checks after every byte passes the size before it minus 2.
EomCut findEomCut(std::string_view text, FramingMode framing, bool dataEnded, size_t from = 0);

}  // namespace rqvel
