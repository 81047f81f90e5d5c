#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/x87.h"
#include "console/runtime_error.h"
#include "tabulation/driver.h"
#include "tabulation/integrand.h"
#include "tabulation/refinement.h"
#include "tabulation/row.h"

namespace tabulation {
namespace {

struct WithA {
  explicit WithA(double a) { A = a; }
  ~WithA() { A = 0; }
};

// Composite trapezoid sum of f over [1, 5] in long double, the lower endpoint
// value given separately: an independent model of the quadrature.
template <typename Integrand>
long double trapezoid(int n, long double lower_value, Integrand f) {
  long double h = 4.0L / n;
  long double sum = 0;
  for (int k = 1; k < n; ++k) sum += f(1 + k * h);
  return (lower_value + f(5.0L) + 2 * sum) * h / 2;
}

TEST(Integrand, ZeroDenominatorIsAStatusNotAValue) {
  int16_t err = 7;
  EXPECT_EQ(F(2, -2, 1, err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_NEAR(F(2, 0, 1, err), std::log(2.0) / 2, 1e-16);
  EXPECT_EQ(err, 0);
  // Very small is not zero.
  EXPECT_GT(F(2, -2 + 0x1p-51, 1, err), 1e14);
  EXPECT_EQ(err, 0);
}

TEST(Integral, OneIntervalIsTheTwoEndpoints) {
  WithA a(1);
  int16_t err = 0, err1 = 0, err5 = 0;
  double f1 = F(1, 0.5, 1, err1);
  double f5 = F(5, 0.5, 1, err5);
  EXPECT_EQ(INTEGRAL(0.5, 1, err), static_cast<double>((static_cast<long double>(f1) + f5) * 2));
  EXPECT_EQ(err, 0);
}

// The trapezoid rule by its plain steps, every node formed afresh: the
// program's integral must give the same bits and the same status.
double plain_integral(double X, int16_t N, double a, int16_t& ERR) {
  using console::store_real;
  double H = store_real(4.0L / N);
  double SUM = 0;
  double Z = 1;
  for (int16_t I = 1; I <= N - 1; ++I) {
    Z = store_real(static_cast<long double>(Z) + H);
    SUM = store_real(static_cast<long double>(SUM) + F(Z, X, a, ERR));
    if (ERR == 1) return 0;
  }
  double lower = F(1, X, a, ERR);
  double upper = F(5, X, a, ERR);
  return store_real((static_cast<long double>(lower) + upper + 2.0L * SUM) *
                    (static_cast<long double>(H) / 2));
}

TEST(Integral, EqualsThePlainStepsBitForBit) {
  const double xs[] = {0, 1, -1, -5, -3, 0.1, -2.75, 1e-300, -1e10, 123.456, -4.2};
  const double as[] = {1, -1, 0.5, 2, 1e-5, -0.3, 1e200};
  for (double a : as) {
    WithA with(a);
    for (double x : xs) {
      for (int16_t n = 1; n <= 499; n += (n < 20 ? 1 : 37)) {
        int16_t err = 3, plain_err = 3;
        double value = INTEGRAL(x, n, err);
        double plain = plain_integral(x, n, a, plain_err);
        ASSERT_EQ(err, plain_err) << "x=" << x << " a=" << a << " n=" << n;
        if (err == 0) {
          ASSERT_EQ(value, plain) << "x=" << x << " a=" << a << " n=" << n;
        }
      }
    }
  }
}

// What a row's refinement ends with, computed either way. An overflow is
// caught rather than ending the test.
struct RowOutcome {
  bool overflowed = false;
  int16_t N = 0;
  int16_t ERR = 0;
  double S = 0;
  bool operator==(const RowOutcome&) const = default;
};

// The refinement by its plain steps, one integral at a time.
RowOutcome plain_row(double X, double eps, double a) {
  console::OverflowUnwinds unwinds;
  RowOutcome row;
  try {
    double I1 = plain_integral(X, 1, a, row.ERR);
    if (row.ERR == 1) return row;
    int16_t N1 = 2;
    for (;; ++N1) {
      double I2 = plain_integral(X, N1, a, row.ERR);
      if (row.ERR == 1) break;
      if (std::fabs(static_cast<long double>(I1) - I2) <= eps) break;
      I1 = I2;
      if (N1 == 499) break;
    }
    row.N = N1;
    if (row.ERR == 0) row.S = plain_integral(X, N1, a, row.ERR);
  } catch (const console::FloatingPointOverflow&) {
    row.overflowed = true;
  }
  return row;
}

RowOutcome program_row(double X, double eps) {
  console::OverflowUnwinds unwinds;
  RowOutcome row;
  try {
    COUNT(X, eps, row.N, row.ERR, row.S);
  } catch (const console::FloatingPointOverflow&) {
    row.overflowed = true;
  }
  return row;
}

// Node k (from 1) of the partition with n intervals, accumulated as the sum forms it.
double node(int n, int k) {
  double h = static_cast<double>(4.0L / n);
  double z = 1;
  for (int i = 1; i <= k; ++i) z = static_cast<double>(static_cast<long double>(z) + h);
  return z;
}

// Rows that run to the ceiling or stop on a zero denominator somewhere inside
// the integrals formed together, compared with the plain steps: the same
// count, status, bits and overflow.
TEST(Count, CeilingRowsEqualThePlainSteps) {
  struct Case {
    double a;
    double x;
  };
  std::vector<Case> cases;
  for (double a : {1.0, -1.0, 0.5, -0.3, 3.0, 1e-5})
    for (double x : {-12.0, -5.5, -2.5, -0.25, 0.0, 0.75, 4.0, 1e-300, -1e10})
      cases.push_back({a, x});
  // Zero denominators at the limits: x = −5a (every count) and x = −a (ignored).
  cases.push_back({1, -5});
  cases.push_back({1, -1});
  cases.push_back({-2, 10});
  // A zero at one node of one partition, placed first, inside and last among
  // the integrals formed together, and at the ceiling.
  for (int n : {2, 3, 4, 5, 7, 12, 99, 257, 498, 499}) {
    cases.push_back({1, -node(n, n / 2)});
    cases.push_back({-1, node(n, (n + 1) / 2)});
  }
  // Next to a zero: very large values, and the sum's overflow.
  cases.push_back({1, -node(7, 3) + 0x1p-50});
  cases.push_back({1e-306, 0});
  cases.push_back({1e-307, -1e-307});
  cases.push_back({1e-310, 0});
  for (const Case& c : cases) {
    WithA with(c.a);
    ASSERT_EQ(program_row(c.x, -1), plain_row(c.x, -1, c.a)) << "a=" << c.a << " x=" << c.x;
  }
}

// A sum that leaves the double range at count k while the refinement stops
// just before it, or at it: the integrals formed past the stop must not
// raise what the plain steps never meet.
TEST(Count, OverflowPastTheStopIsNeverMet) {
  for (double a : {1e-307, 2e-307, 3.3e-307, 5e-307}) {
    WithA with(a);
    ASSERT_TRUE(plain_row(0, -1, a).overflowed) << a;
    // The first count whose integral overflows, and the steps between the ones before it.
    console::OverflowUnwinds unwinds;
    std::vector<long double> steps = {0, 0};
    int16_t over = 2;
    for (;; ++over) {
      int16_t err = 0;
      try {
        long double before = plain_integral(0, over - 1, a, err);
        steps.push_back(std::fabs(before - plain_integral(0, over, a, err)));
      } catch (const console::FloatingPointOverflow&) {
        break;
      }
    }
    ASSERT_GT(over, 3) << a;
    // Stopping at the count before the overflow, and missing that stop by a little.
    for (long double eps : {steps[over - 1], steps[over - 1] * 0.999L}) {
      double e = static_cast<double>(eps);
      RowOutcome plain = plain_row(0, e, a);
      EXPECT_EQ(program_row(0, e), plain) << "a=" << a << " eps=" << e << " over=" << over;
      EXPECT_EQ(plain.overflowed, e < steps[over - 1]) << a;
    }
  }
}

// The whole table formed ahead, on several threads at once: the same nodes
// as the ones each sum forms for itself.
TEST(Integral, TableFormedAheadOnThreads) {
  prepare_node_table(4);
  WithA a(0.5);
  for (int16_t n : {2, 3, 63, 64, 65, 250, 498, 499}) {
    int16_t err = 0, plain_err = 0;
    ASSERT_EQ(INTEGRAL(-0.3, n, err), plain_integral(-0.3, n, 0.5, plain_err)) << n;
    ASSERT_EQ(err, plain_err);
  }
}

TEST(Integral, StatusCases) {
  int16_t err = 0;
  {
    WithA a(0);  // every denominator is x
    INTEGRAL(0, 1, err);
    EXPECT_EQ(err, 1);
    INTEGRAL(0, 7, err);
    EXPECT_EQ(err, 1);
  }
  WithA a(1);
  for (int16_t n = 1; n <= 499; ++n) {  // zero at the upper limit only
    INTEGRAL(-5, n, err);
    ASSERT_EQ(err, 1) << n;
  }
  for (int16_t n : {1, 2, 10, 499}) {  // zero at the lower limit only: counted as 0
    double value = INTEGRAL(-1, n, err);
    EXPECT_EQ(err, 0);
    long double model = trapezoid(n, 0, [](long double z) { return logl(z) / (z - 1); });
    EXPECT_NEAR(value, model, 1e-13 * std::fabs(static_cast<double>(model))) << n;
  }
}

TEST(Integral, ConvergesToTheIntegral) {
  WithA a(1);
  int16_t err = 0;
  // ∫1..5 ln z / (z + 1) dz, by a fine trapezoid sum in long double.
  long double exact = trapezoid(200000, 0, [](long double z) { return logl(z) / (z + 1); });
  EXPECT_NEAR(INTEGRAL(1, 499, err), exact, 1e-5);  // the rule's own error, h²-small
  EXPECT_EQ(err, 0);
}

TEST(Count, StopRules) {
  WithA a(1);
  int16_t n = 0, err = 0;
  COUNT(1, 1e300, n, err);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(err, 0);
  COUNT(1, 0, n, err);
  EXPECT_EQ(n, 499);
  EXPECT_EQ(err, 0);
  COUNT(1, -1, n, err);
  EXPECT_EQ(n, 499);
  EXPECT_EQ(err, 0);
  COUNT(1, 1e-3, n, err);
  EXPECT_GT(n, 2);
  EXPECT_LT(n, 499);
  // The stop rule holds at the chosen count and not at the one before.
  int16_t e = 0;
  double before = INTEGRAL(1, n - 1, e), at = INTEGRAL(1, n, e);
  EXPECT_LE(std::fabs(static_cast<long double>(before) - at), 1e-3L);
  if (n > 2) {
    double earlier = INTEGRAL(1, n - 2, e);
    EXPECT_GT(std::fabs(static_cast<long double>(earlier) - before), 1e-3L);
  }
}

TEST(Count, ZeroDenominators) {
  int16_t n = 77, err = 0;
  {
    WithA a(0);
    COUNT(0, 1, n, err);  // already with one interval: N is left alone
    EXPECT_EQ(err, 1);
    EXPECT_EQ(n, 77);
  }
  WithA a(1);
  COUNT(-3, -1, n, err);  // z = 3 is the first node of two intervals
  EXPECT_EQ(err, 1);
  EXPECT_EQ(n, 2);
}

TEST(TabulatedFunction, Values) {
  int16_t err = 5;
  EXPECT_EQ(Y(0, 123.25, 0.5, err), 1.5);  // 1 + a whatever S is
  EXPECT_EQ(err, 5);
  EXPECT_NEAR(Y(1, 0, 0, err), std::numbers::e, 4e-16);
  EXPECT_NEAR(Y(-2, 1, 0, err), -2 + std::exp(-2.0), 1e-15);
  EXPECT_NEAR(Y(700, 0, 0, err), std::exp(700.0), std::exp(700.0) * 1e-15);
  EXPECT_EQ(Y(-1e308, 0, 0, err), 0);  // e^x underflows silently
}

using TabulationDeathTest = ::testing::Test;

TEST(TabulationDeathTest, OverflowEndsTheRunWith205) {
  int16_t err = 0;
  EXPECT_EXIT(Y(710, 0, 0, err), ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT(F(5, 0, 1e-320, err), ::testing::ExitedWithCode(205), "");
  EXPECT_EXIT((A = 1e308, INTEGRAL(1e308, 1, err)), ::testing::ExitedWithCode(205), "");
}

}  // namespace
}  // namespace tabulation
