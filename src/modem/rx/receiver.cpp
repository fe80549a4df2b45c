#include "receiver.h"

namespace rqvel {

Receiver::Receiver(ModemContext& ctx) : ctx_(ctx) {}
Receiver::~Receiver() = default;

void Receiver::receiveSamples(const int16_t*, int) {}

void Receiver::reset() {
  rxMode_ = kIdleRxMode;
  ctx_.emitStampedText("Modem Reset\r\n");
  ctx_.emit(EV_RX_IDLE, nullptr);
  ctx_.emitSentinel(kSentinelReset);
}

bool Receiver::isReceiving() const { return false; }
DataRateMode Receiver::rxMode() const { return rxMode_; }
const char* Receiver::statusText() const { return "IDLE"; }
void Receiver::clearProbeFailCount() { probeFails_ = 0; }
int Receiver::takeDisplayPoints1(Complex*, int) { return 0; }
int Receiver::takeDisplayPoints2(Complex*, int) { return 0; }

}  // namespace rqvel
