// The four column rulers shown above the transmit pane. The settings record stores small
// reference numbers for them, but the ruler shown is always chosen again from the flags,
// never from a stored reference.
#pragma once

#include <cstdint>
#include <string_view>

namespace rqvel {

// Reference numbers written into rulerRefs / currentRulerRef.
inline constexpr uint32_t kRulerRefs[4] = {1, 2, 3, 4};

// number 1..4: 1 plain, 2 plain after CR LF, 3 with "+" at column 69, 4 that after CR LF.
// Any other number gives ruler 1.
std::string_view rulerText(int number);

}  // namespace rqvel
