/*
 * Returns played samples as the recording, through channel_ if set, otherwise unchanged.
 */
#include "loopback_device.h"

#include <algorithm>

namespace rqvel {

void LoopbackDevice::record(const int16_t* played, int16_t* recorded, int count) {
  if (channel_) channel_->process(played, recorded, count);
  else std::copy(played, played + count, recorded);
}

}  // namespace rqvel
