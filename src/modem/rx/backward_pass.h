// A second equaliser that walks each data frame backwards in time, and the mix of its outputs
// with the forward equaliser's.
//
// A decision-directed equaliser lags its channel: its taps average the last few dozen symbols,
// so where a path fades within a data group the decisions after the fade, up to the next
// probes, are made with the channel of before it, and go wrong in a run. Walked backwards from
// the frame's end, a second equaliser reaches the same symbols with taps from after the fade:
// it lags the other way, and its errors fall at the other end of each data group. Each data
// symbol's output is the two outputs mixed by how noisy each direction was on the probes at
// either end of the symbol's group (interpolated by the symbol's place in it): the direction
// with the smaller error weighs more, and on a steady channel the two weigh alike, which
// averages their noise.
//
// Bit errors in the messages that arrived, same seeds, forward only -> both ways:
// 2400 BPS SHORT on `poor` at 25 dB 714 -> 98 in 4 Mbit, 2400 BPS LONG at 18 dB 368 -> 3 in
// 2 Mbit, 600 BPS LONG at 7 dB 43 -> 6 in 2 Mbit, 4800 BPS UNCODED on 2 ms / 0.5 Hz at 27 dB
// 4976 -> 2353 in 1 Mbit. An even mix of the data outputs instead of the noise weights did
// worse on the uncoded mode than the forward walk alone (8853): a hard decision follows
// whichever direction has gone wrong.
//
// A known step's mixed output is the plain average of the two: its error against the probe
// sets the noise that scales the group's soft bits (SoftBitScaler), and that figure has to show
// a direction that went wrong. Mixed by the same weights as the data, the noise came out low in
// the groups where one walk had failed, the decoder trusted their bits too much, and over 869
// messages of 2400 BPS SHORT on `poor` at 25 dB one was lost and the BER was 1.2e-3; with the
// plain average none was lost and the BER was 3.0e-5.
//
// The backward walk starts from the forward equaliser's taps at the frame's end, turned round
// (Equaliser::startAsReverseOf), and trains first on the frame's last probe group.
//
// Interface (receive thread, one frame at a time):
//   begin()                          before the frame's first step
//   addKnown(window, r, forward)     a known-symbol step: its derotated 32-sample window, the
//                                    scaled reference r and the forward output
//   addData(window, s, forward)      a decided step under scrambler phasor s
//   run(forward, kind)               after the frame's last step: the backward walk and the mix
//   steps()                          the frame's steps in time order with their mixed outputs
//   restart()                        data-state entry: the last frame's probe noise forgotten
#pragma once

#include <array>
#include <vector>

#include "../modem_types.h"
#include "demapper.h"
#include "equaliser.h"

namespace rqvel {

class BackwardPass {
 public:
  static constexpr int kWindow = 32;

  struct Step {
    std::array<Complex, kWindow> window;
    bool known = false;
    Complex reference;  // known: the scaled reference; data: the scrambler phasor
    Complex forward, backward, mixed;  // a known step's mix is the plain average
  };

  BackwardPass() { steps_.reserve(512); }

  void restart() { lastForwardNoise_ = -1.0f; }
  void begin() { steps_.clear(); }
  void addKnown(const Complex* window, Complex reference, Complex forward) { add(window, true, reference, forward); }
  void addData(const Complex* window, Complex scrambler, Complex forward) { add(window, false, scrambler, forward); }
  void run(const Equaliser& forward, DemapperKind kind);
  const std::vector<Step>& steps() const { return steps_; }

 private:
  void add(const Complex* window, bool known, Complex reference, Complex forward);
  void walkBackwards(const Equaliser& forward, DemapperKind kind);
  void mix();

  std::vector<Step> steps_;
  Equaliser backward_;
  // The forward equaliser's noise on the previous frame's last probe group: the start of the
  // first data group of this frame.
  float lastForwardNoise_ = -1.0f;
};

}  // namespace rqvel
