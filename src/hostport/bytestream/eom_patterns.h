// End-of-message byte patterns as they appear in received message text (after bit reversal or
// asynchronous deframing): D2 A6 A5 is the byte-aligned pattern; 69 5A 9B, D2 5A 9B and
// DA 4B 13 are what the asynchronous deframer makes of the raw pattern behind start/stop
// data, depending on how many idle 1 bits precede it; the two-byte forms are its fragments.
#pragma once

#include <string>
#include <string_view>

namespace rqvel {

enum class EomMatch {
  None,
  Hardware,  // 69 5A 9B: "Hardware Modem Detected"
  Full,      // DA 4B 13, D2 5A 9B or D2 A6 A5
  D25A,      // D2 5A: ends the message without the partial-EOM line
  Partial,   // any other fragment: "Partial EOM Detected"
};

// The display path's reading of the whole message text, strongest finding first.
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

}  // namespace rqvel
