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
};

// Decided symbols are trained towards this amplitude, known symbols towards kKnownScale.
constexpr float kDecidedScale = 0.01f;
constexpr float kKnownScale = 0.015f;

SymbolDecision demap(DemapperKind kind, Complex y, Complex s);
int bitsPerSymbol(DemapperKind kind);
// Writes bitsPerSymbol soft values of magnitude weight * projection into out.
int softValues(DemapperKind kind, const SymbolDecision& d, float weight, float* out);

}  // namespace rqvel
