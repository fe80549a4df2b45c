// Integrity check of the settings record: CRC-16/CCITT-FALSE over all 816 bytes with the
// 32-bit checksum field taken as zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rqvel {

struct StationSettings;

uint16_t crc16CcittFalse(const uint8_t* data, std::size_t length);
uint16_t computeSettingsChecksum(const StationSettings& settings);
// The stored 32-bit value must equal the CRC, so a non-zero high half fails.
bool settingsChecksumValid(const StationSettings& settings);
void storeSettingsChecksum(StationSettings& settings);

}  // namespace rqvel
