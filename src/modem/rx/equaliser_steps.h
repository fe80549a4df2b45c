// The three kinds of equaliser step and what each one feeds: the counters of known-symbol
// agreement, the soft-bit scale, the SNR figures, the constellation display and the decoder.
//
// Interface (x points at the step's 32-sample window in the baseband history):
//   trainingStep(x, c)              known symbol c (already scrambled) -> equaliser output
//   scrambledTrainingStep(x, c, s)  known symbol c under scrambler phasor s -> de-scrambled output
//   equaliserStep(x, s)             decision-directed data symbol; its soft bits are held
//                                   (hard bits go straight to the byte packer at 4800 bit/s)
//   restartKnownGroups()            data-state entry, before the last known symbols of the
//                                   preamble: forgets the noise and the equaliser's memory
//   endKnownGroup(adapt)            after the known symbols that end a data group: the held soft
//                                   bits go to the decoder scaled by the probes' noise (see
//                                   SoftBitScaler); with adapt, the equaliser's leak follows
//                                   the channel (see LeakSchedule)
//   beginFrame(), endFrame()        around a data frame's steps: the frame is walked backwards as
//                                   well (see BackwardPass), and its bits go to the decoder at
//                                   endFrame, decided on the mix of both walks' outputs; between
//                                   the two calls the steps above give the decoder nothing
// Every step sees its window through the carrier tracker, which the frame walk steers after
// each probe group (carrier()).
#pragma once

#include "../modem_context.h"
#include "backward_pass.h"
#include "carrier_tracker.h"
#include "data_decoder.h"
#include "demapper.h"
#include "equaliser.h"
#include "leak_schedule.h"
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
  void restartKnownGroups();
  void endKnownGroup(bool adapt);
  void beginFrame();
  void endFrame();

  CarrierTracker& carrier() { return carrier_; }
  Equaliser& equaliser() { return eq_; }
  const Equaliser& equaliser() const { return eq_; }
  const SoftBitScaler& softScaler() const { return scaler_; }

 private:
  bool showsRawOutputs() const;
  // Soft bits held in `scaler` until its group ends; hard bits (4800 bit/s) at once.
  void toDecoder(const SymbolDecision& d, SoftBitScaler& scaler);

  const ModemContext& ctx_;
  RxShared& shared_;
  DataDecoder& decoder_;
  Equaliser eq_;
  CarrierTracker carrier_;
  // The forward walk's probe noise steers the leak; in a frame walked both ways the bits are
  // scaled by the mixed outputs' own noise.
  SoftBitScaler scaler_;
  SoftBitScaler mixedScaler_;
  LeakSchedule leaks_;
  BackwardPass backward_;
  bool inFrame_ = false;
  DataRateMode mode_ = kIdleRxMode;
  DemapperKind kind_ = DemapperKind::Bpsk;
};

}  // namespace rqvel
