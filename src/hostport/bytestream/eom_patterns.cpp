#include "eom_patterns.h"

#include <algorithm>
#include <string>

namespace rqvel {
namespace {

struct Form {
  std::string_view bytes;
  EomMatch kind;
};

constexpr std::string_view kByteAligned("\xD2\xA6\xA5", 3);
constexpr Form kAsyncFull[] = {{std::string_view("\x69\x5A\x9B", 3), EomMatch::Hardware},
                               {std::string_view("\xDA\x4B\x13", 3), EomMatch::Full},
                               {std::string_view("\xD2\x5A\x9B", 3), EomMatch::Full},
                               {kByteAligned, EomMatch::Full}};
constexpr Form kAsyncFragments[] = {
    {std::string_view("\xD2\x5A", 2), EomMatch::D25A},    {std::string_view("\x69\x5A", 2), EomMatch::Partial},
    {std::string_view("\x5A\x9B", 2), EomMatch::Partial}, {std::string_view("\xDA\x4B", 2), EomMatch::Partial},
    {std::string_view("\x4B\x13", 2), EomMatch::Partial}, {std::string_view("\xD2\xA6", 2), EomMatch::Partial},
    {std::string_view("\xA6\xA5", 2), EomMatch::Partial}, {std::string_view("\xD2\x52", 2), EomMatch::Partial}};
constexpr Form kSyncFragments[] = {{kByteAligned, EomMatch::Full},
                                   {std::string_view("\xD2\xA6", 2), EomMatch::Partial},
                                   {std::string_view("\xA6\xA5", 2), EomMatch::Partial}};
// A damaged pattern leaves its fragment within its own 32 bits of the end.
constexpr size_t kTailBytes = 4;

struct Hit {
  size_t at = std::string_view::npos;
  EomMatch kind = EomMatch::None;
  std::string_view form;
};

// The earliest form found at or after `from` that starts before `before`; on a tie the one
// listed first.
template <size_t N>
Hit earliest(std::string_view text, const Form (&forms)[N], size_t from, size_t before) {
  Hit best;
  for (const Form& f : forms) {
    const size_t at = text.find(f.bytes, from);
    if (at < before && at < best.at) best = Hit{at, f.kind, f.bytes};
  }
  return best;
}

// Start/stop data ends with the transmitter's NUL terminator. When its frames fill whole bytes
// the transmitter pads them with a zero byte, which deframes as a second NUL and shifts the
// pattern's bits so that it reads DA 4B 13.
EomCut cutAt(std::string_view text, Hit hit, FramingMode framing) {
  size_t length = hit.at;
  if (framing == ASYNC_EOM) {
    const int nuls = hit.form.substr(0, 1) == "\xDA" ? 2 : 1;
    for (int i = 0; i < nuls && length > 0 && text[length - 1] == '\0'; ++i) --length;
  }
  return EomCut{hit.kind, length};
}

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

}  // namespace

EomMatch scanDisplayEom(std::string_view text) {
  for (const Form& f : kAsyncFull)
    if (contains(text, f.bytes)) return f.kind;
  for (const Form& f : kAsyncFragments)
    if (contains(text, f.bytes)) return f.kind;
  return EomMatch::None;
}

DataPortEomScan scanDataPortEom(std::string_view text) {
  DataPortEomScan s;
  s.hardware = contains(text, kAsyncFull[0].bytes);
  for (const Form& f : kAsyncFull) s.full = s.full || contains(text, f.bytes);
  s.partial = contains(text, kAsyncFragments[0].bytes) || contains(text, kAsyncFragments[1].bytes);
  return s;
}

void removeEomPatterns(std::string& text) {
  std::string_view order[5];
  for (int i = 0; i < 4; ++i) order[i] = kAsyncFull[i].bytes;
  order[4] = kAsyncFragments[0].bytes;
  for (std::string_view p : order)
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at)) text.erase(at, p.size());
}

EomCut findEomCut(std::string_view text, FramingMode framing, bool dataEnded, size_t from) {
  if (framing != SYNC_EOM && framing != ASYNC_EOM) return {};
  if (framing == ASYNC_EOM) {
    const Hit full = earliest(text, kAsyncFull, from, text.size());
    if (full.kind != EomMatch::None) return cutAt(text, full, framing);
  }
  if (!dataEnded) return {};
  const size_t end = text.find_last_not_of('\0') + 1;  // npos + 1 == 0: all NUL
  const size_t tail = std::max(from, end > kTailBytes ? end - kTailBytes : 0);
  Hit hit = framing == ASYNC_EOM ? earliest(text, kAsyncFragments, tail, end) : earliest(text, kSyncFragments, tail, end);
  if (hit.kind == EomMatch::None) return {};
  // Start/stop data always ends with its NUL terminator: a fragment right behind data is data.
  if (framing == ASYNC_EOM && (hit.at == 0 || text[hit.at - 1] != '\0')) return {};
  return cutAt(text, hit, framing);
}

}  // namespace rqvel
