// MACRO files: the input holds up to four files, A.MAC to D.MAC in the station's MACRO
// folder, separated by lines "%%"; the operator's line "MACRO A" runs the first.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fake_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace rqvel;
  const auto& dir = fuzz::scratchDir();
  std::filesystem::remove_all(dir.path() / "MACRO");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n%%\n";
  for (char name = 'A'; name <= 'D'; ++name) {
    const std::size_t end = rest.find(kSeparator);
    dir.writeFile(std::string("MACRO/") + name + ".MAC", std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kSeparator.size());
  }

  fuzz::FakeStation station;
  station.configurePorts();
  station.ports->OpenCatPort();
  station.mmi->ExecuteMmiLine(std::string_view("MACRO A"));
  return 0;
}
