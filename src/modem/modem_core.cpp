#include "modem_core.h"

namespace rqvel {

ModemCore::ModemCore() : tx_(ctx_), rx_(std::make_unique<Receiver>(ctx_)) {}
ModemCore::~ModemCore() = default;

void ModemCore::setAgcMode(int mode) {
  if (mode >= 0 && mode <= 2) ctx_.options.agcMode = mode;
}

void ModemCore::setSquelchLevel(float level) {
  ctx_.options.squelchLevel = level;
  if (level == 8.0f) ctx_.options.preambleErrorLimit = 6.0f;
  else if (level == 9.0f) ctx_.options.preambleErrorLimit = 5.0f;
  else if (level == 10.0f) ctx_.options.preambleErrorLimit = 4.0f;
}

void ModemCore::setTxMode(DataRateMode mode) {
  if (ctx_.txState.load() != TX_IDLE || tx_.busy()) return;
  tx_.setMode(mode);
  rx_->clearProbeFailCount();
}

// The names are the mode table's own constant texts: the host port's thread and the console
// ask at the same time, so nothing is copied into a shared buffer.
const char* ModemCore::modeName(int mode) {
  if (isValidMode(mode)) lastNamedMode_ = mode;
  const int named = lastNamedMode_.load();
  return named < 0 ? "" : modeParams(named).name;
}

void ModemCore::receiveSamples(const int16_t* samples, int count) {
  if (ctx_.rxEnable.load() == 0 || !samples || count <= 0) return;
  rx_->receiveSamples(samples, count);
}

float* ModemCore::takeTxBlock() {
  if (ctx_.txEnable.load() == 0) return nullptr;
  return tx_.queue().pop();
}

void ModemCore::discardTxOutput(bool discard) {
  tx_.modulator().setDiscard(discard);
  if (discard) tx_.queue().clear();
}

}  // namespace rqvel
