#include "audio_client.h"

#include "modem/modem_core.h"
#include "spectrum_analyser.h"

namespace rqvel {

void ModemAudioClient::receiveSamples(const int16_t* samples, int count) {
  modem_.receiveSamples(samples, count);
  if (spectrum_) spectrum_->feed(samples, count);
}
float* ModemAudioClient::takeTxBlock() { return modem_.takeTxBlock(); }
void ModemAudioClient::releaseTxBlock(float* block) { modem_.releaseTxBlock(block); }
void ModemAudioClient::discardTxOutput(bool discard) { modem_.discardTxOutput(discard); }

}  // namespace rqvel
