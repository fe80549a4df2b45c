/*
 * Predicts where the receiver would end an outgoing message early. findUncarriedBytes picks one
 * scan by framing, and the scan appends its finds to a shared list that is sorted at the end. The
 * scans for ASYNC_EOM and SYNC_EOM ask findEomCut, the receive side's own rule, so both sides must
 * keep agreeing on it.
 */
#include "framing_check.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "bit_reverse.h"
#include "eom_byte_matcher.h"
#include "eom_patterns.h"
#include "received_byte_router.h"

namespace rqvel {
namespace {

constexpr size_t kFlush = ReceivedByteRouter::kFlushZeroBytes;

// Length of the run of zero bytes starting at i.
size_t zeroRun(std::string_view s, size_t i) {
  const size_t end = s.find_first_not_of('\0', i);
  return (end == std::string_view::npos ? s.size() : end) - i;
}

void asyncForms(std::string_view s, std::vector<UncarriedBytes>& out) {
  // Each byte of start/stop data arrives as sent, so a full form in the data is one in the text.
  for (size_t i = 0; i < s.size(); ++i) {
    // The text stops at i + 3, so only a form starting exactly at i fits. For 'A', NUL, D2 A6 A5
    // the cut at i = 2 gives offset 1, length 4.
    const EomCut cut = findEomCut(s.substr(0, std::min(s.size(), i + 3)), ASYNC_EOM, false, i);
    if (!cut.found()) continue;
    out.push_back({cut.messageLength, i + 3 - cut.messageLength, "an end-of-message form"});
    i += 2;
  }
}

void syncEomPatterns(std::string_view s, std::vector<UncarriedBytes>& out) {
  std::string pattern;
  // The matcher's pattern is in raw bit order; mirrored, 4B 65 A5 B2 is D2 A6 A5 4D in the
  // message.
  for (uint8_t b : EomByteMatcher::kPattern) pattern.push_back(static_cast<char>(reverseBits(b)));
  for (size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, at + pattern.size()))
    out.push_back({at, pattern.size(), "the end-of-message pattern"});
  // Zeros as long as the flush make the receiver look for a damaged pattern behind the data.
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t run = zeroRun(s, i);
    if (run == 0) continue;
    if (run >= kFlush) {
      // The text ends once the flush length is reached, as the receiver decides there. 'A', D2 A6
      // and then the zeros give offset 1, length kFlush + 2.
      const EomCut cut = findEomCut(s.substr(0, i + kFlush), SYNC_EOM, true);
      if (cut.found()) out.push_back({cut.messageLength, i + kFlush - cut.messageLength, "a piece of the end-of-message pattern before zero bytes"});
    }
    i += run - 1;
  }
}

void syncNoEomZeros(std::string_view s, std::vector<UncarriedBytes>& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t run = zeroRun(s, i);
    if (run == 0) continue;
    // A run reaching the end counts at any length: 'A', 'B', NUL gives offset 2, length 1.
    if (i + run == s.size()) out.push_back({i, run, "zero bytes at the end, taken for the flush"});
    else if (run >= kFlush) out.push_back({i, run, "22 or more zero bytes in a row, taken for the flush"});
    i += run - 1;
  }
}

}  // namespace

std::vector<UncarriedBytes> findUncarriedBytes(FramingMode framing, const uint8_t* data, size_t length) {
  std::vector<UncarriedBytes> out;
  if (!data || length == 0) return out;
  const std::string_view s(reinterpret_cast<const char*>(data), length);
  switch (framing) {
    case ASYNC_EOM: asyncForms(s, out); break;
    case SYNC_EOM: syncEomPatterns(s, out); break;
    case SYNC_NOE: syncNoEomZeros(s, out); break;
    case FS1052_BRD: break;
  }
  // The SYNC_EOM scan appends in two passes, and deliveredBytes relies on the first entry having
  // the lowest offset.
  std::sort(out.begin(), out.end(), [](const UncarriedBytes& a, const UncarriedBytes& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace rqvel
