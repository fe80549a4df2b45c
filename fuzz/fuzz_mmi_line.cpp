// One MMI line, as typed by the operator or sent by the remote host. The first byte chooses
// the source (bit 0: host), whether the data port is open (bit 1) and whether the main
// window exists (bit 2); the rest is the line. The station folder has a few macro files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fake_station.h"

namespace {

void writeMacroFiles() {
  const auto& dir = rqvel::fuzz::scratchDir();
  dir.writeFile("MACRO/TEST.MAC", "RADCMD T1\nMACRO \"Inner\"\nHEX FE FE 94 E0 03 FD\n");
  dir.writeFile("MACRO/Inner.MAC", "RADCMD IN CR1\nDELAY 250\n");
  dir.writeFile("MACRO/LOOP.MAC", "RADCMD X\nMACRO LOOP\nMACRO LOOP\n");
  dir.writeFile("MACRO/SUB/DEEP.MAC", "ENABLE STATUS\nMACRO \"../TEST\"\n");
  dir.writeFile("OUTSIDE.MAC", "RADCMD OUTSIDE\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace rqvel;
  static const bool filesWritten = (writeMacroFiles(), true);
  (void)filesWritten;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  fuzz::FakeStation station;
  station.configurePorts();
  station.ports->OpenCatPort();
  if (flags & 2) station.ports->OpenDataPort();
  station.console.setMainWindowExists((flags & 4) == 0);
  if (flags & 1) {
    station.mmi->ExecuteHostMmiLine(line);
  } else {
    station.mmi->ExecuteMmiLine(line);
  }
  return 0;
}
