// The small Hermitian solver: both factorisations solve the systems the DFE designs and the
// channel fits build (a Gram matrix plus a positive diagonal), and refuse what is not one.
#include "modem/rx/hermitian_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace rqvel {
namespace {

constexpr int kMax = 48;
using C = std::complex<float>;

// A = G^H G + floor I for a random rows x n G, and a random b.
struct System {
  std::vector<std::vector<C>> a;
  std::vector<C> b;
};

System randomSystem(int n, int rows, float floor, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<std::vector<C>> m(rows, std::vector<C>(n));
  for (auto& row : m)
    for (C& v : row) v = C(g(rng), g(rng));
  System s{std::vector<std::vector<C>>(n, std::vector<C>(n)), std::vector<C>(n)};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < rows; ++r) s.a[i][j] += std::conj(m[r][i]) * m[r][j];
    s.a[i][i] += floor;
    s.b[i] = C(g(rng), g(rng));
  }
  return s;
}

void load(const System& s, HermitianSolver<kMax>& solver) {
  const int n = static_cast<int>(s.b.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) solver.at(i, j) = s.a[i][j];
}

// Largest |A x - b| against the largest |b|.
float residual(const System& s, const std::vector<C>& x) {
  const int n = static_cast<int>(s.b.size());
  float worst = 0.0f, scale = 0.0f;
  for (int i = 0; i < n; ++i) {
    C sum(0.0f, 0.0f);
    for (int j = 0; j < n; ++j) sum += s.a[i][j] * x[j];
    worst = std::max(worst, std::abs(sum - s.b[i]));
    scale = std::max(scale, std::abs(s.b[i]));
  }
  return worst / scale;
}

TEST(HermitianSolver, BothFactorisationsSolveRegularisedGramSystems) {
  const struct {
    int n, rows;
    float floor;
  } cases[] = {{1, 1, 0.1f}, {5, 3, 1e-2f}, {24, 24, 1e-3f}, {48, 30, 0.5f}, {48, 96, 1e-2f}};
  for (const auto& c : cases) {
    const System s = randomSystem(c.n, c.rows, c.floor, 7u + static_cast<unsigned>(c.n));
    auto rows = std::make_unique<HermitianSolver<kMax>>();
    auto columns = std::make_unique<HermitianSolver<kMax>>();
    load(s, *rows);
    load(s, *columns);
    ASSERT_TRUE(rows->factor(c.n)) << c.n;
    ASSERT_TRUE(columns->factorByColumns(c.n)) << c.n;
    std::vector<C> x(c.n), y(c.n);
    rows->solve(s.b.data(), x.data());
    columns->solve(s.b.data(), y.data());
    EXPECT_LT(residual(s, x), 1e-3f) << c.n << " by rows";
    EXPECT_LT(residual(s, y), 1e-3f) << c.n << " by columns";
  }
}

TEST(HermitianSolver, RefusesWhatIsNotPositiveDefiniteOrNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float bad : {-1.0f, 0.0f, nan}) {
    System s = randomSystem(6, 8, 0.1f, 3);
    s.a[0][0] = C(bad, 0.0f);
    auto rows = std::make_unique<HermitianSolver<kMax>>();
    auto columns = std::make_unique<HermitianSolver<kMax>>();
    load(s, *rows);
    load(s, *columns);
    EXPECT_FALSE(rows->factor(6)) << bad;
    EXPECT_FALSE(columns->factorByColumns(6)) << bad;
  }
}

}  // namespace
}  // namespace rqvel
