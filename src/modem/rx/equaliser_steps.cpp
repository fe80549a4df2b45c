/*
 * Runs the equaliser symbol by symbol and routes the results to the decoder, statistics and
 * displays. Each step derotates its window, filters, updates the taps and only then feeds the
 * reference back. Outside a frame, data bits wait in scaler_ until endKnownGroup(); between
 * beginFrame() and endFrame() the steps are recorded instead, and endFrame() decides the bits from
 * the mixed outputs.
 */
#include "equaliser_steps.h"

namespace rqvel {

bool EqualiserSteps::showsRawOutputs() const {
  const RxOptions& o = ctx_.options;
  return (o.optE.load() || o.optB.load()) && mode_ >= kMode150Short && mode_ <= kMode4800Uncoded;
}

Complex EqualiserSteps::trainingStep(const Complex* x, Complex c) {
  const Complex r = kKnownScale * c;
  const Complex* window = carrier_.derotate(x);
  const Complex y = eq_.filter(window);
  if (inFrame_) backward_.addKnown(window, r, y);
  const Complex e = r - y;
  // Compares real parts only: the output and its reference must lie on the same side of the
  // imaginary axis.
  if (y.real() * r.real() < 0.0f) ++shared_.knownSignErrors;
  ++shared_.knownSymbols;
  eq_.update(e);
  scaler_.addKnownError(e);
  shared_.snr.add(e, r, true);
  if (showsRawOutputs() && !ctx_.options.optK.load()) shared_.display2.push(125.0f * y);
  eq_.pushFeedback(r);
  return y;
}

void EqualiserSteps::equaliserStep(const Complex* x, Complex s) {
  const Complex* window = carrier_.derotate(x);
  const Complex y = eq_.filter(window);
  if (inFrame_) backward_.addData(window, s, y);
  const SymbolDecision d = demap(kind_, y, s);
  const bool psk8 = kind_ == DemapperKind::Psk8;
  const bool rawOn8pskOption = !psk8 && ctx_.options.opt8psk.load();
  if (!rawOn8pskOption) shared_.display1.push(125.0f * d.v);
  if (rawOn8pskOption) shared_.display1.push(125.0f * y);
  shared_.display2.push(125.0f * kDecidedScale * kConstellation[d.point]);

  if (!inFrame_) toDecoder(d, scaler_);

  if (showsRawOutputs() && ctx_.options.optK.load()) shared_.display2.push(125.0f * y);
  shared_.snr.add(d.e, d.r, false);
  eq_.update(d.e, Equaliser::kDecidedNoiseScale);
  eq_.pushFeedback(d.r);
}

void EqualiserSteps::toDecoder(const SymbolDecision& d, SoftBitScaler& scaler) {
  if (mode_ == kMode4800Uncoded) {
    // Most significant bit first: value 6 goes out as 1, 1, 0.
    for (int i = 2; i >= 0; --i) decoder_.putUncodedBit((d.value >> i) & 1);
  } else {
    float metrics[3];
    scaler.hold(metrics, softValues(kind_, d, 1.0f, metrics));
  }
}

// The equaliser's taps, its current leak and the carrier tracker are not touched here.
void EqualiserSteps::restartKnownGroups() {
  scaler_.restart();
  mixedScaler_.restart();
  backward_.restart();
  leaks_.restart();
}

void EqualiserSteps::beginFrame() {
  backward_.begin();
  inFrame_ = true;
}

void EqualiserSteps::endFrame() {
  if (!inFrame_) return;
  inFrame_ = false;
  backward_.run(eq_, kind_);
  const auto& steps = backward_.steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    const BackwardPass::Step& s = steps[i];
    if (!s.known) {
      // For a data step `reference` holds the scrambler phasor passed to addData(); for a known
      // step it is the scaled known symbol.
      toDecoder(demap(kind_, s.mixed, s.reference), mixedScaler_);
      continue;
    }
    mixedScaler_.addKnownError(s.reference - s.mixed);
    // Releases at the last symbol of each known run, once the whole run has been added to the
    // noise. For data, data, known, known, that is the fourth step.
    if (i + 1 == steps.size() || !steps[i + 1].known)
      mixedScaler_.release([this](float soft) { decoder_.writeSoft(soft); });
  }
}

void EqualiserSteps::endKnownGroup(bool adapt) {
  // Steps inside a frame put no bits in scaler_, but their known errors still steer the leak.
  scaler_.release([this](float soft) { decoder_.writeSoft(soft); });
  if (adapt) eq_.setLeak(leaks_.afterGroup(scaler_.noise()));
}

}  // namespace rqvel
