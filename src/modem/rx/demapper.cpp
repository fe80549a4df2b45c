#include "demapper.h"

#include <algorithm>

#include "../tables.h"

namespace rqvel {
namespace {

constexpr int kBpskPoints[] = {0, 4};
constexpr int kQpskPoints[] = {0, 2, 4, 6};
constexpr int kPsk8Points[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Bits of each 8-PSK point for the three mappings (Gray coded, as the transmitter maps them).
constexpr int kBpskValue[8] = {0, 0, 0, 0, 1, 0, 0, 0};
// Indexed by 8-PSK point; the odd entries are fillers that the QPSK candidates never select.
constexpr int kQpskValue[8] = {0, 0, 1, 0, 3, 0, 2, 0};
constexpr int kPsk8Value[8] = {0, 1, 3, 2, 6, 7, 5, 4};

template <size_t N>
int bestPoint(const int (&candidates)[N], const int (&values)[8], int bits, Complex v, SymbolDecision& d) {
  // An output with no positive projection, such as zero or NaN, keeps point 0 and projection 0.
  int best = 0;
  d.projection = 0.0f;
  float best0[3], best1[3];
  for (int i = 0; i < 3; ++i) best0[i] = best1[i] = -1e30f;
  for (int p : candidates) {
    const Complex& P = kConstellation[p];
    const float proj = v.real() * P.real() + v.imag() * P.imag();
    if (proj > d.projection) {
      d.projection = proj;
      best = p;
    }
    for (int i = 0; i < bits; ++i) {
      float& slot = ((values[p] >> (bits - 1 - i)) & 1) ? best1[i] : best0[i];
      slot = std::max(slot, proj);
    }
  }
  // QPSK example: v = (0, 1) projects as 0, 1, 0, -1 on points 0, 2, 4, 6. The first bit gives 0.5
  // * (1 - 0) = 0.5, the second 0.5 * (0 - 1) = -0.5, which is value 01.
  for (int i = 0; i < bits; ++i) d.bitMetric[i] = 0.5f * (best0[i] - best1[i]);
  return best;
}

constexpr PointSet kBpskSet = {2, {0, 4}, {0, 1}};
constexpr PointSet kQpskSet = {4, {0, 2, 4, 6}, {0, 1, 3, 2}};
constexpr PointSet kPsk8Set = {8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 3, 2, 6, 7, 5, 4}};

}  // namespace

const PointSet& pointSet(DemapperKind kind) {
  switch (kind) {
    case DemapperKind::Bpsk: return kBpskSet;
    case DemapperKind::Qpsk: return kQpskSet;
    default: return kPsk8Set;
  }
}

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
      d.point = bestPoint(kBpskPoints, kBpskValue, 1, d.v, d);
      d.value = kBpskValue[d.point];
      break;
    case DemapperKind::Qpsk:
      d.point = bestPoint(kQpskPoints, kQpskValue, 2, d.v, d);
      d.value = kQpskValue[d.point];
      break;
    case DemapperKind::Psk8:
      d.point = bestPoint(kPsk8Points, kPsk8Value, 3, d.v, d);
      d.value = kPsk8Value[d.point];
      break;
  }
  d.r = kDecidedScale * kConstellation[d.point] * s;
  d.e = d.r - y;
  return d;
}

int softValues(DemapperKind kind, const SymbolDecision& d, float weight, float* out) {
  const int n = bitsPerSymbol(kind);
  for (int i = 0; i < n; ++i) out[i] = weight * d.bitMetric[i];
  return n;
}

}  // namespace rqvel
