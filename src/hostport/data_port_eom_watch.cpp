#include "data_port_eom_watch.h"

#include <algorithm>
#include <cstring>

namespace rqvel {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHardware = "\x69\x5A\x9B"sv;
constexpr std::string_view kAsyncFull[] = {"\xDA\x4B\x13"sv, "\xD2\x5A\x9B"sv, "\xD2\xA6\xA5"sv};
constexpr std::string_view kAsyncFragments[] = {"\xD2\x5A"sv, "\x69\x5A"sv, "\x5A\x9B"sv, "\xDA\x4B"sv,
                                                "\x4B\x13"sv, "\xD2\xA6"sv, "\xA6\xA5"sv, "\xD2\x52"sv};
constexpr std::string_view kSyncFragments[] = {"\xD2\xA6\xA5"sv, "\xD2\xA6"sv, "\xA6\xA5"sv};
// A damaged pattern leaves its fragment within its own 32 bits of the end.
constexpr std::size_t kFragmentWindow = 4;

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The earliest fragment starting at or after `from`; npos when there is none.
template <std::size_t N>
std::size_t earliestFragment(std::string_view text, const std::string_view (&forms)[N], std::size_t from) {
  std::size_t best = std::string_view::npos;
  for (std::string_view form : forms) best = std::min(best, text.find(form, from));
  return best;
}

}  // namespace

DataPortEomWatch::Finding DataPortEomWatch::onByte(uint8_t byte, FramingMode framing) {
  // A run of NULs (a flush behind a damaged pattern) is kept as one, so the bytes before it
  // stay in view.
  if (byte == 0 && size_ > 0 && bytes_[size_ - 1] == 0) return Finding::None;
  if (size_ == kKeep) {
    std::memmove(bytes_.data(), bytes_.data() + 1, kKeep - 1);
    --size_;
  }
  bytes_[size_++] = byte;
  if (framing != ASYNC_EOM || byte == 0) return Finding::None;
  const std::string_view text = tail();
  if (endsWith(text, kHardware)) return Finding::Hardware;
  for (std::string_view form : kAsyncFull)
    if (endsWith(text, form)) return Finding::Full;
  return Finding::None;
}

DataPortEomWatch::Finding DataPortEomWatch::onDataEnded(FramingMode framing) const {
  if (framing != ASYNC_EOM && framing != SYNC_EOM) return Finding::None;
  std::string_view text = tail();
  const std::size_t end = text.find_last_not_of('\0') + 1;  // npos + 1 == 0: only NULs
  text = text.substr(0, end);
  const std::size_t from = end > kFragmentWindow ? end - kFragmentWindow : 0;
  const std::size_t at = framing == ASYNC_EOM ? earliestFragment(text, kAsyncFragments, from)
                                              : earliestFragment(text, kSyncFragments, from);
  if (at == std::string_view::npos) return Finding::None;
  // Start/stop data always ends with its NUL terminator: a fragment right behind data is data.
  if (framing == ASYNC_EOM && (at == 0 || text[at - 1] != '\0')) return Finding::None;
  return Finding::Damaged;
}

}  // namespace rqvel
