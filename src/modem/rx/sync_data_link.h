// The receiver's view of the data half (equaliser, frame walk, de-interleavers, decoder):
// the handful of calls the state machine makes into it, in one place.
#pragma once

#include <memory>

#include "../modem_context.h"
#include "rx_shared.h"

namespace rqvel {

class DataDemodulator;

class DataLink {
 public:
  DataLink(ModemContext& ctx, RxShared& shared);
  ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  // Sets the de-interleavers and the frame walk up for a mode ("Demod IDLE State").
  void configure(DataRateMode mode);
  void resetEqualiser();
  // Trains the equaliser on the preamble frame that starts at x (count field value count).
  void pretrain(const Complex* x, DataRateMode mode, int count);
  // Data-group counter to the start of an interleaver block, at data-state entry.
  void beginData();
  // One 480-symbol data frame starting at x, with its block end (decoding, buffer switch).
  void demodulateBlock(const Complex* x);
  void resetDecoder();
  // The carrier is gone: what the decoder holds of the signal before goes out.
  void drainDecoder();

  DataDemodulator& demodulator() { return *demod_; }

 private:
  std::unique_ptr<DataDemodulator> demod_;
};

}  // namespace rqvel
