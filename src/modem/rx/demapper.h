// Symbol decisions of the data modes: BPSK (150..600 bit/s), QPSK (1200) and 8-PSK (2400,
// 4800). Each decides the de-scrambled equaliser output, gives the reference the equaliser
// is trained towards, and the bits of the decision as signed soft values (+ for a 0 bit).
#pragma once

#include "../modem_types.h"

namespace rqvel {

enum class DemapperKind { Bpsk, Qpsk, Psk8 };

struct SymbolDecision {
  int value = 0;          // the decided bits, most significant first
  int point = 0;          // the decided 8-PSK point 0..7
  float projection = 0;   // projection of the de-scrambled output on that point
  Complex v;              // de-scrambled output y * conj(s)
  Complex y, r, e;        // equaliser output, reference 0.01 * P * s, error r - y
  // Per bit, most significant first: half the best projection among the points whose bit is 0
  // minus the best among those whose bit is 1 (max-log likelihood ratio of equal-energy points).
  float bitMetric[3] = {0.0f, 0.0f, 0.0f};
};

// Decided and known symbols are trained towards the same amplitude. With a larger target for
// the known symbols the equaliser's gain swung by half at every probe group, and that swing
// was its largest error on a clean channel (-13 dB at 25 dB SNR; -23 dB with one target).
constexpr float kDecidedScale = 0.01f;
constexpr float kKnownScale = kDecidedScale;

SymbolDecision demap(DemapperKind kind, Complex y, Complex s);
int bitsPerSymbol(DemapperKind kind);
// The 8-PSK points a kind uses and the bits each carries (most significant first).
struct PointSet {
  int count;
  int points[8];
  int values[8];
};
const PointSet& pointSet(DemapperKind kind);
// Writes bitsPerSymbol soft values, weight * bitMetric, into out: for BPSK that is the
// projection itself; for QPSK and 8-PSK each bit gets its own reliability (how far the output
// is from the nearest point that would flip that bit), not the decided point's projection.
int softValues(DemapperKind kind, const SymbolDecision& d, float weight, float* out);

}  // namespace rqvel
