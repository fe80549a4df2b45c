#include "settings_checksum.h"

#include <array>
#include <cstring>

#include "station_settings.h"

namespace rqvel {
namespace {

constexpr std::array<uint16_t, 256> makeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint16_t crc16CcittFalse(const uint8_t* data, std::size_t length) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

uint16_t computeSettingsChecksum(const StationSettings& settings) {
  uint8_t bytes[kStationSettingsSize];
  std::memcpy(bytes, &settings, sizeof bytes);
  std::memset(bytes + offsetof(StationSettings, checksum), 0, sizeof(uint32_t));
  return crc16CcittFalse(bytes, sizeof bytes);
}

bool settingsChecksumValid(const StationSettings& settings) {
  return settings.checksum == computeSettingsChecksum(settings);
}

void storeSettingsChecksum(StationSettings& settings) {
  settings.checksum = computeSettingsChecksum(settings);
}

}  // namespace rqvel
