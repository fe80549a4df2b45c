// PORTS.DAT on arbitrary contents: the first byte is the port number looked up, the rest the
// file. Port 5 is looked up as well, the number the seeds name.
#include <cstddef>
#include <cstdint>

#include "fuzz_temp_dir.h"
#include "hostport/port_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  rqvel::fuzz::writeInput("PORTS.DAT", data + 1, size - 1);
  const auto& dir = rqvel::fuzz::scratchDir().path();
  rqvel::resolvePortDevice(dir, data[0]);
  rqvel::resolvePortDevice(dir, 5);
  return 0;
}
