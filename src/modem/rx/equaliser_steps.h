// The three kinds of equaliser step and what each one feeds: the counters of known-symbol
// agreement, the soft-bit scale, the SNR figures, the constellation display and the decoder.
//
// Interface (x points at the step's 32-sample window in the baseband history):
//   trainingStep(x, c)              known symbol c (already scrambled) -> equaliser output
//   scrambledTrainingStep(x, c, s)  known symbol c under scrambler phasor s -> de-scrambled output
//   equaliserStep(x, s)             decision-directed data symbol; soft bits to the decoder
//                                   (hard bits straight to the byte packer at 4800 bit/s)
// Every step sees its window through the carrier tracker, which the frame walk steers after
// each probe group (carrier()).
#pragma once

#include "../modem_context.h"
#include "carrier_tracker.h"
#include "data_decoder.h"
#include "demapper.h"
#include "equaliser.h"
#include "rx_shared.h"
#include "soft_bits.h"

namespace rqvel {

class EqualiserSteps {
 public:
  EqualiserSteps(const ModemContext& ctx, RxShared& shared, DataDecoder& decoder)
      : ctx_(ctx), shared_(shared), decoder_(decoder) {}

  void setMode(DataRateMode mode, DemapperKind kind) {
    mode_ = mode;
    kind_ = kind;
  }
  DataRateMode mode() const { return mode_; }
  DemapperKind demapperKind() const { return kind_; }

  Complex trainingStep(const Complex* x, Complex c);
  Complex scrambledTrainingStep(const Complex* x, Complex c, Complex s) {
    return trainingStep(x, c * s) * std::conj(s);
  }
  void equaliserStep(const Complex* x, Complex s);

  CarrierTracker& carrier() { return carrier_; }
  Equaliser& equaliser() { return eq_; }
  const Equaliser& equaliser() const { return eq_; }
  const ErrorStatistic& errorStatistic() const { return errors_; }

 private:
  bool showsRawOutputs() const;

  const ModemContext& ctx_;
  RxShared& shared_;
  DataDecoder& decoder_;
  Equaliser eq_;
  CarrierTracker carrier_;
  ErrorStatistic errors_;
  DataRateMode mode_ = kIdleRxMode;
  DemapperKind kind_ = DemapperKind::Bpsk;
};

}  // namespace rqvel
