/*
 * Turns the result of opening a device into message text: a prefix for the direction, then a fixed
 * word for the error or, for Other, the text carried in the result. Success gives an empty string.
 */
#include "audio_device.h"

namespace rqvel {

std::string openFailureMessage(bool input, const OpenResult& result) {
  const std::string prefix = input ? "Unable to Open Soundcard Input" : "Unable to Open Soundcard Output";
  switch (result.error) {
    case DeviceError::None: return {};
    case DeviceError::BadDeviceId: return prefix + " BADDEVICEID";
    case DeviceError::Allocated: return prefix + " ALLOCATED";
    case DeviceError::NoDriver: return prefix + " NODRIVER";
    case DeviceError::NoMemory: return prefix + " NOMEM";
    case DeviceError::InvalidParam: return prefix + " INVALID PARAM";
    case DeviceError::BadFormat: return prefix + " BADFORMAT";
    case DeviceError::Sync:
      // An input device cannot be synchronous; report it like any other failure.
      return input ? prefix + " " + result.text : prefix + " SYNC";
    case DeviceError::Other: return prefix + " " + result.text;
  }
  // Reached when error holds none of the values above; the prefix alone still tells the direction.
  return prefix;
}

}  // namespace rqvel
