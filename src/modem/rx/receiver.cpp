/*
 * Cuts incoming audio into blocks and passes each through the front end into the shared baseband,
 * which the state machine then steps over. One mutex covers block processing and resets, so a
 * reset from another thread cannot change receiver state halfway through a block.
 */
#include "receiver.h"

namespace rqvel {

Receiver::Receiver(ModemContext& ctx)
    : ctx_(ctx),
      detector_(ctx),
      data_(ctx, shared_),
      machine_(ctx, shared_, detector_, corrector_, data_) {}
Receiver::~Receiver() = default;

void Receiver::receiveSamples(const int16_t* samples, int count) {
  if (!samples) return;
  while (count > 0) {
    const int used = frontEnd_.addSamples(samples, count);
    samples += used;
    count -= used;
    if (frontEnd_.blockFull()) processBlock();
  }
}

void Receiver::processBlock() {
  std::lock_guard<std::mutex> lock(blockMutex_);
  // Lets a reset requested from inside step() recognise its own thread; trying the non-recursive
  // mutex again there would be undefined behaviour.
  blockThread_ = std::this_thread::get_id();
  frontEnd_.processBlock(ctx_.carrierHz.load(), ctx_.options.agcMode.load(), shared_.baseband.data());
  shared_.inputPower = frontEnd_.inputPower();
  machine_.step();
  // Reading and clearing in one atomic step loses no request stored in between. The slot holds one
  // kind, so a later request replaces an earlier one.
  const int pending = pendingReset_.exchange(0);
  if (pending != 0) runReset(static_cast<ResetKind>(pending));
  // A default id matches no running thread, so resets between blocks go through the lock.
  blockThread_ = std::thread::id();
}

void Receiver::runReset(ResetKind kind) {
  switch (kind) {
    case ResetKind::Modem: machine_.resetReceiver(); break;
    case ResetKind::Eom: machine_.eomReset(); break;
    case ResetKind::PostEom: machine_.postEomReset(); break;
    case ResetKind::None: break;
  }
}

void Receiver::requestReset(ResetKind kind) {
  if (blockThread_.load() == std::this_thread::get_id()) {
    runReset(kind);
    return;
  }
  // Trying rather than waiting keeps the caller from stalling for a whole block.
  std::unique_lock<std::mutex> lock(blockMutex_, std::try_to_lock);
  if (lock.owns_lock()) {
    runReset(kind);
    return;
  }
  // Another thread is inside a block: it carries the reset out when the block ends.
  pendingReset_ = static_cast<int>(kind);
}

void Receiver::reset() { requestReset(ResetKind::Modem); }
void Receiver::eomReset() { requestReset(ResetKind::Eom); }
void Receiver::postEomReset() { requestReset(ResetKind::PostEom); }

bool Receiver::isReceiving() const { return shared_.rxState != RX_IDLE; }
DataRateMode Receiver::rxMode() const { return shared_.rxMode; }
const char* Receiver::statusText() const { return machine_.statusText(); }
void Receiver::clearProbeFailCount() { shared_.probeFailRun = 0; }
int Receiver::takeDisplayPoints1(Complex* out, int max) { return shared_.display1.take(out, max); }
int Receiver::takeDisplayPoints2(Complex* out, int max) { return shared_.display2.take(out, max); }

}  // namespace rqvel
