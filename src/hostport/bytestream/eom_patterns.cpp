#include "eom_patterns.h"

namespace rqvel {
namespace {

constexpr std::string_view kHardware("\x69\x5A\x9B", 3);
constexpr std::string_view kFull[] = {std::string_view("\xDA\x4B\x13", 3), std::string_view("\xD2\x5A\x9B", 3),
                                      std::string_view("\xD2\xA6\xA5", 3)};
constexpr std::string_view kD25A("\xD2\x5A", 2);
constexpr std::string_view k695A("\x69\x5A", 2);
constexpr std::string_view kOtherPartials[] = {
    std::string_view("\x69\x5A", 2), std::string_view("\x5A\x9B", 2), std::string_view("\xDA\x4B", 2),
    std::string_view("\x4B\x13", 2), std::string_view("\xD2\xA6", 2), std::string_view("\xA6\xA5", 2),
    std::string_view("\xD2\x52", 2)};

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

}  // namespace

EomMatch scanDisplayEom(std::string_view text) {
  if (contains(text, kHardware)) return EomMatch::Hardware;
  for (std::string_view p : kFull)
    if (contains(text, p)) return EomMatch::Full;
  if (contains(text, kD25A)) return EomMatch::D25A;
  for (std::string_view p : kOtherPartials)
    if (contains(text, p)) return EomMatch::Partial;
  return EomMatch::None;
}

DataPortEomScan scanDataPortEom(std::string_view text) {
  DataPortEomScan s;
  s.hardware = contains(text, kHardware);
  s.full = s.hardware;
  for (std::string_view p : kFull) s.full = s.full || contains(text, p);
  s.partial = contains(text, kD25A) || contains(text, k695A);
  return s;
}

void removeEomPatterns(std::string& text) {
  const std::string_view order[] = {kHardware, kFull[0], kFull[1], kFull[2], kD25A};
  for (std::string_view p : order)
    for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at)) text.erase(at, p.size());
}

}  // namespace rqvel
