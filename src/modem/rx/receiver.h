// The receive path of one ModemCore: audio samples in, decoded bytes and events out.
#pragma once

#include <cstdint>

#include "../modem_context.h"
#include "../modem_types.h"

namespace rqvel {

class Receiver {
 public:
  explicit Receiver(ModemContext& ctx);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // 9600 samples/s signed 16-bit audio, any count.
  void receiveSamples(const int16_t* samples, int count);
  // Back to idle: "%s: Modem Reset\r\n", EV_RX_IDLE, then the 9999.0 sentinel.
  void reset();

  bool isReceiving() const;
  DataRateMode rxMode() const;
  const char* statusText() const;
  void clearProbeFailCount();

  int takeDisplayPoints1(Complex* out, int max);
  int takeDisplayPoints2(Complex* out, int max);

 private:
  ModemContext& ctx_;
  DataRateMode rxMode_ = kIdleRxMode;
  int probeFails_ = 0;
};

}  // namespace rqvel
