// Solves A x = b for a small Hermitian positive-definite A (a Gram matrix plus a positive
// diagonal): Cholesky factor A = L L^H in place, then forward and back substitution.
//
//   HermitianSolver<36> s;
//   s.at(i, j) = ...;          // fill the lower triangle (i >= j); the upper is never read
//   if (s.factor(n)) s.solve(b, x);
//
// Fixed storage for up to N unknowns; nothing is allocated. factor() fails (false) when a pivot
// is not positive and finite, which a regularised matrix only gives when its input was not finite.
#pragma once

#include <array>
#include <cmath>
#include <complex>

namespace rqvel {

template <int N>
class HermitianSolver {
 public:
  using C = std::complex<float>;

  C& at(int i, int j) { return a_[i][j]; }
  const C& at(int i, int j) const { return a_[i][j]; }
  int size() const { return n_; }

  bool factor(int n) {
    n_ = n;
    for (int j = 0; j < n; ++j) {
      double d = a_[j][j].real();
      for (int k = 0; k < j; ++k) d -= std::norm(a_[j][k]);
      if (!(d > 0.0) || !std::isfinite(d)) return false;
      const float root = static_cast<float>(std::sqrt(d));
      a_[j][j] = C(root, 0.0f);
      invDiag_[j] = 1.0f / root;
      for (int i = j + 1; i < n; ++i) {
        float re = a_[i][j].real(), im = a_[i][j].imag();
        const C* li = a_[i].data();
        const C* lj = a_[j].data();
        for (int k = 0; k < j; ++k) {
          // a[i][j] -= L[i][k] * conj(L[j][k])
          re -= li[k].real() * lj[k].real() + li[k].imag() * lj[k].imag();
          im -= li[k].imag() * lj[k].real() - li[k].real() * lj[k].imag();
        }
        a_[i][j] = C(re * invDiag_[j], im * invDiag_[j]);
      }
    }
    return true;
  }

  // The same factor, each column taken out of the rest of the matrix as soon as it is known: the
  // inner loop is an update of independent entries, which vectorises, where factor()'s is a sum
  // (in float: for matrices the floor keeps well conditioned, as the DFE designs' are).
  bool factorByColumns(int n) {
    n_ = n;
    std::array<float, N> re, im;
    for (int j = 0; j < n; ++j) {
      const float d = a_[j][j].real();
      if (!(d > 0.0f) || !std::isfinite(d)) return false;
      const float root = std::sqrt(d);
      a_[j][j] = C(root, 0.0f);
      const float inv = 1.0f / root;
      invDiag_[j] = inv;
      for (int i = j + 1; i < n; ++i) {
        a_[i][j] *= inv;
        re[i] = a_[i][j].real(), im[i] = a_[i][j].imag();
      }
      for (int i = j + 1; i < n; ++i) {
        // a[i][l] -= L[i][j] * conj(L[l][j])
        const float xr = re[i], xi = im[i];
        float* row = reinterpret_cast<float*>(a_[i].data());
        for (int l = j + 1; l <= i; ++l) {
          row[2 * l] -= xr * re[l] + xi * im[l];
          row[2 * l + 1] -= xi * re[l] - xr * im[l];
        }
      }
    }
    return true;
  }

  // The diagonal of A^-1 (after factor()): A^-1 = L^-H L^-1, so entry i is the squared norm of
  // column i of L^-1, found by forward substitution from row i.
  void inverseDiagonal(float* d) const {
    std::array<C, N> m;
    for (int i = 0; i < n_; ++i) {
      double sum = 0.0;
      for (int r = i; r < n_; ++r) {
        C v = r == i ? C(1.0f, 0.0f) : C(0.0f, 0.0f);
        for (int k = i; k < r; ++k) v -= a_[r][k] * m[k];
        m[r] = v * invDiag_[r];
        sum += std::norm(m[r]);
      }
      d[i] = static_cast<float>(sum);
    }
  }

  // x = A^-1 b (b and x may be the same array).
  void solve(const C* b, C* x) const {
    std::array<C, N> y;
    for (int i = 0; i < n_; ++i) {
      C s = b[i];
      for (int k = 0; k < i; ++k) s -= a_[i][k] * y[k];
      y[i] = s * invDiag_[i];
    }
    for (int i = n_ - 1; i >= 0; --i) {
      C s = y[i];
      for (int k = i + 1; k < n_; ++k) s -= std::conj(a_[k][i]) * x[k];
      x[i] = s * invDiag_[i];
    }
  }

 private:
  std::array<std::array<C, N>, N> a_{};
  std::array<float, N> invDiag_{};
  int n_ = 0;
};

}  // namespace rqvel
