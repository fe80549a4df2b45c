// The WAV reader on arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "audio/wav_file.h"
#include "fuzz_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The reader takes a path, not a buffer, so each input is first stored as a file in the scratch
  // folder.
  rqvel::fuzz::writeInput("IN.WAV", data, size);
  rqvel::WavData wav;
  std::string error;
  rqvel::readWav((rqvel::fuzz::scratchDir().path() / "IN.WAV").string(), wav, error);
  return 0;
}
