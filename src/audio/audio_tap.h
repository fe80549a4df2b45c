// What sees the audio as the audio thread moves it: every input block as it arrives, with the
// output block written in answer to it (the recorder; a display of the received audio).
// Called on the audio processing thread, so a tap must not block: it copies what it needs and
// hands it on.
#pragma once

#include <cstdint>

namespace rqvel {

class AudioTap {
 public:
  virtual ~AudioTap() = default;
  // The input device has opened; blocks are about to flow.
  virtual void audioStarted() {}
  virtual void audioBlock(const int16_t* heard, const int16_t* played, int count) = 0;
  // The audio threads have ended.
  virtual void audioStopped() {}
};

}  // namespace rqvel
