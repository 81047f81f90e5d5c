// The exact integral: its closed form held against GSL's adaptive
// quadrature (QAGS, and QAWC for a principal value) over a grid of a and x,
// and against the two closed forms that need no dilogarithm.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_dilog.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "table/reference.h"

namespace {

using table::exact_integral;
using table::Pole;

struct Parameters {
  double a, x;
};

// The integrand in the distance t from one of the limits: z = 1 + t or
// z = 5 − t, and the denominator a·z + x as d + a·t or d − a·t with d its
// value at that limit. Near a limit t keeps every digit that z, a double near
// 1 or 5, would round away.
struct FromLimit {
  double a, d;
  bool upper;
};

double integrand(double t, void* p) {
  const auto* f = static_cast<const FromLimit*>(p);
  return f->upper ? std::log(5 - t) / (f->d - f->a * t) : std::log1p(t) / (f->d + f->a * t);
}

double numerator(double z, void* p) { return std::log(z) / *static_cast<const double*>(p); }

struct Quadrature {
  int status = GSL_FAILURE;
  double value = 0;
  double error = 0;
};

// The integral by adaptive quadrature, a and x first scaled by a power of two
// (exactly) so that no denominator leaves the double range. QAWC gives the
// principal value around a pole inside, with the integrand (ln z / a) / (z − z0).
// Elsewhere QAGS, in the distance from the limit nearer the pole, through QAGP
// where the pole lies just outside: the integrand then changes on the scale of
// the pole's distance, which QAGS alone misses (at 2^−40 outside 5 it reports a
// singularity and is off by 7e-8), so the interval is broken at multiples of it.
Quadrature by_quadrature(double x, double a) {
  const int scale = std::ilogb(std::fmax(std::fabs(a), std::fabs(x)));
  a = std::ldexp(a, -scale);
  x = std::ldexp(x, -scale);
  std::unique_ptr<gsl_integration_workspace, void (*)(gsl_integration_workspace*)> work(
      gsl_integration_workspace_alloc(4000), gsl_integration_workspace_free);
  gsl_function f;
  Quadrature q;
  const double lower = static_cast<double>(static_cast<long double>(a) + x);
  const double upper = static_cast<double>(5.0L * a + x);
  const double z0 = a == 0 ? 0 : -x / a;
  if (lower != 0 && (lower < 0) != (upper < 0)) {
    f.function = numerator;
    f.params = &a;
    q.status = gsl_integration_qawc(&f, 1, 5, z0, 0, 1e-12, 4000, work.get(), &q.value, &q.error);
  } else {
    FromLimit from{a, z0 > 3 ? upper : lower, z0 > 3};
    f.function = integrand;
    f.params = &from;
    std::vector<double> points = {0, 4};
    const double distance = z0 > 3 ? z0 - 5 : 1 - z0;
    for (double t = distance; a != 0 && distance > 0 && t < 4; t *= 8) points.push_back(t);
    std::sort(points.begin(), points.end());
    q.status = gsl_integration_qagp(&f, points.data(), points.size(), 0, 1e-13, 4000, work.get(),
                                    &q.value, &q.error);
  }
  q.value = std::ldexp(q.value, -scale);
  q.error = std::ldexp(q.error, -scale);
  return q;
}

class Reference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gsl_set_error_handler_off(); }
};

TEST_F(Reference, ClosedFormsWithoutADilogarithm) {
  const long double ln5 = std::log(5.0L);
  for (double x : {1.0, -1.0, 0.5, 3e-7, -7e12, 1e300, -2e-300, 0x1p-1020}) {
    const table::ExactIntegral e = exact_integral(x, 0);
    ASSERT_TRUE(e.formed) << x;
    EXPECT_EQ(e.pole, Pole::kNone);
    EXPECT_EQ(e.S, static_cast<double>((5 * ln5 - 4) / x)) << x;
  }
  for (double a : {1.0, -1.0, 0.25, 3e-7, -7e12, 1e300, -2e-300, 0x1p-1000}) {
    const table::ExactIntegral e = exact_integral(0, a);
    ASSERT_TRUE(e.formed) << a;
    EXPECT_EQ(e.pole, Pole::kNone);
    EXPECT_NEAR(e.S, static_cast<double>(ln5 * ln5 / (2 * a)), std::fabs(e.S) * 0x1p-52) << a;
  }
  // Where a·z + x vanishes everywhere or at the upper limit there is no value.
  EXPECT_EQ(exact_integral(0, 0).pole, Pole::kEverywhere);
  EXPECT_FALSE(exact_integral(0, 0).formed);
  EXPECT_EQ(exact_integral(-5, 1).pole, Pole::kAtUpper);
  EXPECT_FALSE(exact_integral(-5, 1).formed);
  EXPECT_EQ(exact_integral(-5, 1).problem, nullptr);
}

TEST_F(Reference, AgreesWithTheQuadrature) {
  std::vector<Parameters> grid;
  // Plain values, a·z + x of either sign on the whole interval, poles inside,
  // a and x near 0 and near the ends of the double range.
  const double as[] = {1,    -1,    0.5,    -0.3,      3,    1e-300, -1e-12,
                       1e-8, 1e300, -2e300, 0x1p-1074, -7.5, 1e-3};
  const double xs[] = {0.5,    -0.7,   3,     -3,     7, -7,   -20,  100,
                       1e-300, -1e-12, 1e300, -1e300, 0, -4.5, 2.25, -1e-8};
  for (double a : as)
    for (double x : xs) grid.push_back({a, x});
  // Poles at the limits and just inside and outside them: z0 = −x/a exact.
  // At 1 the integrand is bounded (ln z vanishes with a·z + x), so only
  // those inside and the one at 5 are poles.
  for (double a : {-1.0, 2.0, -0x1p-500, 0x1p600}) {
    for (double z0 : {1.0, 5.0}) {
      for (double offset : {0.0, 0x1p-40, -0x1p-40, 0x1p-20, -0x1p-20, 0x1p-4, -0x1p-4}) {
        const double x = -a * (z0 + offset);
        grid.push_back({a, x});
        const Pole pole = z0 == 5 && offset == 0                               ? Pole::kAtUpper
                          : (z0 == 1 && offset > 0) || (z0 == 5 && offset < 0) ? Pole::kInside
                                                                               : Pole::kNone;
        EXPECT_EQ(exact_integral(x, a).pole, pole) << "z0 = " << z0 << " + " << offset;
      }
    }
  }
  for (const Parameters& d : grid) {
    const table::ExactIntegral e = exact_integral(d.x, d.a);
    char where[80];
    std::snprintf(where, sizeof where, "x = %.17g, a = %.17g", d.x, d.a);
    if (5.0L * d.a + d.x == 0) {
      EXPECT_EQ(e.pole, Pole::kAtUpper) << where;
      EXPECT_FALSE(e.formed) << where;
      continue;
    }
    const Quadrature q = by_quadrature(d.x, d.a);
    if (!std::isfinite(q.value)) {
      // Beyond the range of a double: a = 2^−1074 with x = 0, and so on.
      EXPECT_FALSE(e.formed) << where;
      EXPECT_STREQ(e.problem, "beyond the range of a double") << where;
      continue;
    }
    ASSERT_TRUE(e.formed) << where;
    EXPECT_EQ(q.status, GSL_SUCCESS) << where << ": " << gsl_strerror(q.status);
    const double tolerance = 4e-14 * std::fabs(q.value) + 2 * q.error;
    EXPECT_NEAR(e.S, q.value, tolerance) << where << " relative " << (e.S - q.value) / q.value;
    printf("%-40s S %.17g q %.17g  rel %.3g  qerr %.2g\n", where, e.S, q.value,
           (e.S - q.value) / q.value, q.error / std::fabs(q.value));
  }
}

}  // namespace
