/*
 * Turns the raw bytes of a CAT command into frequency and mode requests that fit any radio.
 * translateCatCommand picks one of three dialects from the shape of the bytes, and the chosen
 * parser appends to a single CatTranslation: a command it understands becomes a request, anything
 * else goes to unmapped as text or hex. The parsers return false before they push anything, so a
 * refused command leaves no half-made request behind.
 */
#include "cat_to_rig.h"

#include <cstdio>

namespace rqvel {
namespace {

// The loop variable is unsigned so that a byte such as FE prints as two digits and not as a
// sign-extended negative number.
std::string hex(std::string_view bytes) {
  std::string text;
  char two[4];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, text.empty() ? "%02X" : " %02X", b);
    text += two;
  }
  return text;
}

// Two decimal digits per byte; -1 when a nibble is no digit.
int bcdByte(unsigned char b) {
  const int high = b >> 4, low = b & 0x0F;
  return (high > 9 || low > 9) ? -1 : high * 10 + low;
}

RigRequest frequency(double hz, char vfo = 0) { return {RigRequest::Frequency, vfo, hz, {}}; }
RigRequest mode(const char* name) { return {RigRequest::Mode, 0, 0.0, name}; }

const char* civMode(unsigned char code) {
  switch (code) {
    case 0x00: return "LSB";
    case 0x01: return "USB";
    case 0x02: return "AM";
    case 0x03: return "CW";
    case 0x04: return "RTTY";
    case 0x05: return "FM";
    case 0x07: return "CWR";
    case 0x08: return "RTTYR";
    default: return nullptr;
  }
}

// One frame between FE FE and FD (both left out): to, from, command, data.
bool civFrame(std::string_view frame, CatTranslation& out) {
  // Without three bytes there is no command to read. The two address bytes are not compared with
  // anything, so a frame for any address is accepted.
  if (frame.size() < 3) return false;
  const unsigned char command = static_cast<unsigned char>(frame[2]);
  const std::string_view data = frame.substr(3);
  if ((command == 0x00 || command == 0x05) && data.size() == 5) {
    double hz = 0.0;
    // Starts at the last byte, which holds the highest digits: 00 40 07 14 00 builds up 0, 14,
    // 1407, 140740 and then 14074000 Hz.
    for (int i = 4; i >= 0; --i) {
      const int pair = bcdByte(static_cast<unsigned char>(data[i]));
      if (pair < 0) return false;
      hz = hz * 100.0 + pair;
    }
    out.requests.push_back(frequency(hz));
    return true;
  }
  // A second data byte is accepted but has no place in the request, so it is dropped.
  if ((command == 0x01 || command == 0x06) && (data.size() == 1 || data.size() == 2)) {
    const char* name = civMode(static_cast<unsigned char>(data[0]));
    if (!name) return false;
    out.requests.push_back(mode(name));
    return true;
  }
  return false;
}

void civFrames(std::string_view bytes, CatTranslation& out) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\xFD');
    // Without an FD the rest of the input is taken as one piece, so the loop still ends and the
    // fragment is reported as unmapped.
    const std::string_view whole = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(whole.size());
    const bool framed = whole.size() >= 3 && whole.substr(0, 2) == "\xFE\xFE" && whole.back() == '\xFD';
    if (!framed || !civFrame(whole.substr(2, whole.size() - 3), out)) out.unmapped.push_back(hex(whole));
  }
}

const char* binaryMode(unsigned char code) {
  switch (code) {
    case 0x00: return "LSB";
    case 0x01: return "USB";
    case 0x02: return "CW";
    case 0x03: return "CWR";
    case 0x04: return "AM";
    case 0x08: return "FM";
    case 0x0A: return "PKTUSB";
    case 0x0C: return "PKTFM";
    default: return nullptr;
  }
}

// The five-byte commands: four parameter bytes, then the opcode.
bool binaryCommand(std::string_view bytes, CatTranslation& out) {
  if (bytes.size() != 5) return false;
  const auto at = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
  if (at(4) == 0x01) {
    // The highest digits come first here: 01 40 74 00 gives 1407400, which times 10 is 14074000
    // Hz.
    double tens = 0.0;
    for (int i = 0; i < 4; ++i) {
      const int pair = bcdByte(at(i));
      if (pair < 0) return false;
      tens = tens * 100.0 + pair;
    }
    out.requests.push_back(frequency(tens * 10.0));
    return true;
  }
  if (at(4) == 0x07 && at(1) == 0 && at(2) == 0 && at(3) == 0) {
    const char* name = binaryMode(at(0));
    if (!name) return false;
    out.requests.push_back(mode(name));
    return true;
  }
  return false;
}

bool printable(std::string_view text) {
  for (char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

const char* textMode(std::string_view code) {
  static constexpr std::pair<std::string_view, const char*> kModes[] = {
      {"1", "LSB"},    {"2", "USB"},     {"3", "CW"},      {"4", "FM"},     {"5", "AM"},    {"6", "RTTY"},
      {"7", "CWR"},    {"9", "RTTYR"},   {"01", "LSB"},    {"02", "USB"},   {"03", "CW"},   {"04", "FM"},
      {"05", "AM"},    {"06", "RTTY"},   {"07", "CWR"},    {"08", "PKTLSB"}, {"09", "RTTYR"}, {"0A", "PKTFM"},
      {"0B", "FM"},    {"0C", "PKTUSB"}, {"0D", "AM"},
  };
  // The whole code has to match, so 8 alone is refused while 08 is PKTLSB.
  for (const auto& [text, name] : kModes)
    if (text == code) return name;
  return nullptr;
}

bool textCommand(std::string_view command, CatTranslation& out) {
  if (command.size() > 2 && (command.substr(0, 2) == "FA" || command.substr(0, 2) == "FB")) {
    const std::string_view digits = command.substr(2);
    // With digits alone, and at most 11 of them, std::stod can neither throw nor read a sign or an
    // exponent, and a double holds the value exactly.
    if (!allDigits(digits) || digits.size() > 11) return false;
    out.requests.push_back(frequency(std::stod(std::string(digits)), command[1] == 'A' ? 'A' : 'B'));
    return true;
  }
  if (command.size() > 2 && command.substr(0, 2) == "MD") {
    const char* name = textMode(command.substr(2));
    if (!name) return false;
    out.requests.push_back(mode(name));
    return true;
  }
  return false;
}

void textCommands(std::string_view text, CatTranslation& out) {
  std::size_t start = 0;
  // After a final semicolon start equals the size; that last pass finds an empty command, skips it
  // and moves start past the size.
  while (start <= text.size()) {
    auto end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view command = text.substr(start, end - start);
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n' || command.back() == ' '))
      command.remove_suffix(1);
    while (!command.empty() && (command.front() == '\r' || command.front() == '\n' || command.front() == ' '))
      command.remove_prefix(1);
    // A command with control or non-ASCII characters is reported as hex, so the entry stays
    // readable.
    if (!command.empty() && !textCommand(command, out)) out.unmapped.push_back(printable(command) ? std::string(command) : hex(command));
    start = end + 1;
  }
}

}  // namespace

CatTranslation translateCatCommand(std::string_view bytes) {
  CatTranslation out;
  // 01 and 07 are control characters, so a five-character text command such as MD02; does not pass
  // the binary test and is still read as text.
  if (bytes.substr(0, 2) == "\xFE\xFE") {
    civFrames(bytes, out);
  } else if (bytes.size() == 5 && (bytes[4] == '\x01' || bytes[4] == '\x07')) {
    if (!binaryCommand(bytes, out)) out.unmapped.push_back(hex(bytes));
  } else {
    textCommands(bytes, out);
  }
  return out;
}

}  // namespace rqvel
