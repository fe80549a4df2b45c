#include "demapper.h"

#include "../tables.h"

namespace rqvel {
namespace {

constexpr int kBpskPoints[] = {0, 4};
constexpr int kQpskPoints[] = {0, 2, 4, 6};
constexpr int kPsk8Points[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Bits of each 8-PSK point for the three mappings (Gray coded, as the transmitter maps them).
constexpr int kBpskValue[8] = {0, 0, 0, 0, 1, 0, 0, 0};
constexpr int kQpskValue[8] = {0, 0, 1, 0, 3, 0, 2, 0};
constexpr int kPsk8Value[8] = {0, 1, 3, 2, 6, 7, 5, 4};

template <size_t N>
int bestPoint(const int (&candidates)[N], Complex v, float& projection) {
  int best = 0;
  projection = 0.0f;
  for (int p : candidates) {
    const Complex& P = kConstellation[p];
    const float proj = v.real() * P.real() + v.imag() * P.imag();
    if (proj > projection) {
      projection = proj;
      best = p;
    }
  }
  return best;
}

}  // namespace

int bitsPerSymbol(DemapperKind kind) {
  switch (kind) {
    case DemapperKind::Bpsk: return 1;
    case DemapperKind::Qpsk: return 2;
    default: return 3;
  }
}

SymbolDecision demap(DemapperKind kind, Complex y, Complex s) {
  SymbolDecision d;
  d.y = y;
  d.v = y * std::conj(s);
  switch (kind) {
    case DemapperKind::Bpsk:
      d.point = bestPoint(kBpskPoints, d.v, d.projection);
      d.value = kBpskValue[d.point];
      break;
    case DemapperKind::Qpsk:
      d.point = bestPoint(kQpskPoints, d.v, d.projection);
      d.value = kQpskValue[d.point];
      break;
    case DemapperKind::Psk8:
      d.point = bestPoint(kPsk8Points, d.v, d.projection);
      d.value = kPsk8Value[d.point];
      break;
  }
  d.r = kDecidedScale * kConstellation[d.point] * s;
  d.e = d.r - y;
  return d;
}

int softValues(DemapperKind kind, const SymbolDecision& d, float weight, float* out) {
  const int n = bitsPerSymbol(kind);
  const float magnitude = weight * d.projection;
  for (int i = 0; i < n; ++i) {
    const int bit = (d.value >> (n - 1 - i)) & 1;
    out[i] = bit ? -magnitude : magnitude;
  }
  return n;
}

}  // namespace rqvel
