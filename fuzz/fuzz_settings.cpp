// The settings record file VEL.DAT on arbitrary contents, then the station parts that act on
// the loaded record: the two ports opened and closed with their stored parameters and the
// radio keyed and released for the stored model and PTT method. With the first byte odd, the
// rest gets a valid checksum, so that the loader keeps it instead of repairing it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/settings_checksum.h"
#include "common/station_settings.h"
#include "fake_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace rqvel;
  if (size < 1) return 0;
  const bool withChecksum = data[0] & 1;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (withChecksum) {
    StationSettings record{};
    std::memcpy(&record, file.data(), std::min(file.size(), sizeof record));
    storeSettingsChecksum(record);
    file.replace(0, std::min(file.size(), sizeof record), reinterpret_cast<const char*>(&record), sizeof record);
  }
  fuzz::scratchDir().writeFile("VEL.DAT", file);

  fuzz::FakeStation station;
  loadSettings(fuzz::scratchDir().path(), station.settings);
  (void)effectiveFramingMode(station.settings);
  station.radio->installCatPortHooks();
  station.ports->OpenCatPort();
  station.ports->OpenDataPort();
  station.radio->KeyRadio();
  station.radio->UnkeyRadio();
  station.radio->RadioDataOff();
  station.radio->ReleaseRadio();
  station.ports->CloseDataPort();
  station.ports->CloseCatPort();
  return 0;
}
