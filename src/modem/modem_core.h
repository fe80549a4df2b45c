// ModemCore: the whole software modem, one transmitter and one receiver. Every table and
// buffer is a member, so several instances can live side by side (the station owns one).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "mode_table.h"
#include "modem_context.h"
#include "modem_types.h"
#include "rx/receiver.h"
#include "tx/transmitter.h"

namespace rqvel {

class ModemCore {
 public:
  ModemCore();
  ~ModemCore();
  ModemCore(const ModemCore&) = delete;
  ModemCore& operator=(const ModemCore&) = delete;

  // --- sinks, enable flags, options ---
  void setByteSink(ModemByteSink sink) { ctx_.byteSink = std::move(sink); }
  void setEventSink(ModemEventSink sink) { ctx_.eventSink = std::move(sink); }
  // Where stamped event lines take their time from (offline tools stamp with the position in
  // the recording); set before the modem runs. Unset: the UTC wall clock.
  void setTimestampSource(ModemTimestampSource source) { ctx_.timestampSource = std::move(source); }
  void setTxEnable(bool on) { ctx_.txEnable = on ? 1 : 0; }
  void setRxEnable(bool on) { ctx_.rxEnable = on ? 1 : 0; }
  bool txEnable() const { return ctx_.txEnable.load() != 0; }
  bool rxEnable() const { return ctx_.rxEnable.load() != 0; }
  void setCarrierFrequency(int hz) { ctx_.carrierHz = hz; }
  int carrierFrequency() const { return ctx_.carrierHz.load(); }
  void setAgcMode(int mode);
  // EqualiserKind; other values are ignored. Takes effect at the next data-state start.
  void setEqualiser(int kind) {
    if (kind >= kEqualiserChannelEstimate && kind <= kEqualiserByMode) ctx_.options.equaliser = kind;
  }
  void setTurboIterations(int n) { ctx_.options.turboIterations = n < 0 ? 0 : n > 8 ? 8 : n; }
  int getAgcMode() const { return ctx_.options.agcMode.load(); }
  void setSquelchLevel(float level);
  float squelchLevel() const { return ctx_.options.squelchLevel.load(); }
  float preambleErrorLimit() const { return ctx_.options.preambleErrorLimit.load(); }
  void setOptionPmag(int v) { setFlag(ctx_.options.pmag, v); }
  void setOption8psk(int v) { setFlag(ctx_.options.opt8psk, v); }
  void setOptionK(int v) { setFlag(ctx_.options.optK, v); }
  void setOptionP(int v) { setFlag(ctx_.options.optP, v); }
  void setOptionE(int v) { setFlag(ctx_.options.optE, v); }
  void setOptionB(int v) { setFlag(ctx_.options.optB, v); }
  const RxOptions& options() const { return ctx_.options; }

  // --- modes ---
  void setTxMode(DataRateMode mode);
  DataRateMode txMode() const { return tx_.mode(); }
  DataRateMode rxMode() const { return rx_->rxMode(); }
  const char* getTxModeName() { return modeName(tx_.mode()); }
  const char* getRxModeName() { return modeName(rx_->rxMode()); }
  // Writes the mode's text into this modem's one name buffer and returns it; a value outside
  // 0..15 leaves the buffer as the previous call left it.
  const char* modeName(int mode);

  // --- receiver ---
  void receiveSamples(const int16_t* samples, int count);
  void resetReceiver() { rx_->reset(); }
  // End-of-message resets, called by the received-data delivery from its byte sink.
  void eomReset() { rx_->eomReset(); }
  void postEomReset() { rx_->postEomReset(); }
  float dataSnrDb() const { return rx_->dataSnrDb(); }
  const Receiver& receiver() const { return *rx_; }
  bool isReceiving() const { return rx_->isReceiving(); }
  const char* getStatusText() const { return rx_->statusText(); }
  int takeDisplayPoints1(Complex* out, int max) { return rx_->takeDisplayPoints1(out, max); }
  int takeDisplayPoints2(Complex* out, int max) { return rx_->takeDisplayPoints2(out, max); }

  // --- transmitter ---
  void setOutputBlockSize(int samples) { tx_.modulator().setBlockSize(samples); }
  // Blocking: return when the transmitter is idle again.
  void transmitSyncNoEom(const uint8_t* data, int length) { tx_.transmit(TxVariant::SyncNoEom, data, length); }
  void transmitSyncEom(const uint8_t* data, int length) { tx_.transmit(TxVariant::SyncEom, data, length); }
  void transmitAsyncEom(const uint8_t* data, int length) { tx_.transmit(TxVariant::AsyncEom, data, length); }
  // Non-blocking pieces of the same, for drivers that pace the steps themselves
  // (offline tools and tests): beginTransmit then transmitStep until txState() is 0.
  bool beginTransmit(TxVariant variant, const uint8_t* data, int length) { return tx_.begin(variant, data, length); }
  void transmitStep() { tx_.step(); }
  int txState() const { return ctx_.txState.load(); }
  bool isTransmitBusy() const { return tx_.busy(); }
  // The oldest queued output block, or null (also while txEnable is 0); the caller owns it
  // until releaseTxBlock.
  float* takeTxBlock();
  void releaseTxBlock(float* block) { delete[] block; }
  int outputBlockSize() const { return tx_.modulator().blockSize(); }
  size_t queuedTxBlocks() const { return tx_.queue().size(); }
  // With nobody left to play them (audio stopped), queued and future blocks are dropped so
  // that a running transmission drains and ends instead of waiting forever.
  void discardTxOutput(bool discard);

  // Raises an EV_TEXT line on this modem's sink, time-stamped as every event line is ("\r\n"
  // included by the caller).
  void reportText(const char* text) { ctx_.emitStampedText("%s", text); }

  Transmitter& transmitter() { return tx_; }
  const ModemTables& tables() const { return ctx_.tables; }
  ModemContext& context() { return ctx_; }

 private:
  static void setFlag(std::atomic<int>& flag, int v) {
    if (v == 0 || v == 1) flag = v;
  }

  ModemContext ctx_;
  Transmitter tx_;
  std::unique_ptr<Receiver> rx_;
  std::atomic<int> lastNamedMode_{-1};
};

}  // namespace rqvel
