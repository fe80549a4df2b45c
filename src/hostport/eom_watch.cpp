#include "eom_watch.h"

#include <algorithm>
#include <cstring>

#include "bytestream/eom_patterns.h"

namespace rqvel {

EomWatch::Finding EomWatch::finding(std::string_view text, const EomCut& cut) const {
  Finding f;
  switch (cut.kind) {
    case EomMatch::None: return f;
    case EomMatch::Hardware: f.kind = Kind::Hardware; break;
    case EomMatch::Full: f.kind = Kind::Full; break;
    case EomMatch::D25A: f.kind = Kind::Damaged; break;
    case EomMatch::Partial:
      f.kind = Kind::Damaged;
      f.partial = true;
      break;
  }
  const std::string_view after = text.substr(std::min(cut.messageLength, text.size()));
  f.patternBytes = static_cast<std::size_t>(std::count_if(after.begin(), after.end(), [](char c) { return c != '\0'; }));
  return f;
}

EomWatch::Finding EomWatch::onByte(uint8_t byte, FramingMode framing) {
  // A run of NULs (a flush behind a damaged pattern) is kept as one, so the bytes before it
  // stay in view.
  if (byte == 0 && size_ > 0 && bytes_[size_ - 1] == 0) return {};
  if (size_ == kKeep) {
    std::memmove(bytes_.data(), bytes_.data() + 1, kKeep - 1);
    --size_;
  }
  bytes_[size_++] = byte;
  if (framing != ASYNC_EOM || byte == 0) return {};
  // Only a form that this byte completes is new.
  const std::string_view text = window();
  return finding(text, findEomCut(text, framing, false, size_ >= 3 ? size_ - 3 : 0));
}

EomWatch::Finding EomWatch::onDataEnded(FramingMode framing) const {
  const std::string_view text = window();
  return finding(text, findEomCut(text, framing, true));
}

}  // namespace rqvel
