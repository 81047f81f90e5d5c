// The exact integral: every value held against the double nearest the truth,
// made once with mpmath at 80 digits; its closed form held against GSL's
// adaptive quadrature (QAGS, and QAWC for a principal value) over a grid of a
// and x, and against the two closed forms that need no dilogarithm.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_dilog.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exact/exact_integral.h"

namespace {

using exact::ExactIntegral;
using exact::Pole;

constexpr double kBeyond = HUGE_VAL;  // y beyond the range of a double

struct Values {
  double x, a;
  double S;      // the integral, or its principal value
  double error;  // S − the true integral: the rounding of S itself
  double y;      // x·S + e^x + a
};

// Made by tests/exact/exact_integral_values.py (mpmath 1.3.0, 80 digits; the
// quadrature with the pole's logarithm taken out, held against the closed
// form in mpmath.polylog to 60 digits), pasted as it prints them.
const Values kValues[] = {
    {0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.e9f091e001028p-1, 0x1.269c92b6ebbd8p-56,
     0x1.2b366694a2dbap+2},  // 1, 1: plain
    {0x1.0000000000000p-1, -0x1.3333333333333p-2, -0x1.20df22b1997c2p+3, -0x1.7fe0834d99754p-56,
     -0x1.951b5f58a929cp+1},  // 0.5, -0.3: plain, a < 0
    {-0x1.4000000000000p+4, 0x1.8000000000000p+1, -0x1.e0d7dca699f15p-2, -0x1.cad41e4119703p-56,
     0x1.8c86e9e93b7f3p+3},  // -20, 3: plain, a*z + x < 0
    {0x1.0000000000000p+1, 0x1.0000000000000p+0, 0x1.88120879f6a91p-1, -0x1.a567ba2d39011p-55,
     0x1.3d7566d5e5c29p+3},  // 2, 1: c = 2, the last of the form in ln(1 + c/5)
    {0x1.0000000000001p+1, 0x1.0000000000000p+0, 0x1.88120879f6a91p-1, 0x1.8b69c01309436p-56,
     0x1.3d7566d5e5c2bp+3},  // 2.0000000000000004, 1: c just above 2, the first of the form in ln(1
                             // + 5/c)
    {-0x1.4000000000000p+1, 0x1.0000000000000p+0, 0x1.0251b1dae3e2cp+1, -0x1.118341dc5823ep-53,
     -0x1.fb4a79c2ef3cep+1},  // -2.5, 1: c = -2.5, where ln|1 + c/5| is taken from x + 5a
    {-0x1.4000000000000p+3, 0x1.0000000000000p+0, -0x1.459bd7ea454e8p-1, 0x1.9c4ab4d7865a9p-56,
     0x1.d7038c50a44d4p+2},  // -10, 1: c = -10, where ln|1 + 5/c| is taken from x + 5a
    {-0x1.047ae147ae148p+2, 0x1.0000000000000p+0, -0x1.e49651be5c757p-2, 0x1.210d7c813b219p-56,
     0x1.78b83a109dda3p+1},  // -4.07, 1: the band around the zero of the principal value
    {-0x1.f99999999999ap+1, 0x1.0000000000000p+0, -0x1.92582d684c1dep-3, 0x1.a1dbd6113366bp-60,
     0x1.cb9636b5ea947p+0},  // -3.95, 1: the band
    {-0x1.ee147ae147ae1p+1, 0x1.0000000000000p+0, -0x1.2802f9a1ace31p-8, -0x1.6442d97709b2dp-63,
     0x1.09db51390059ap+0},  // -3.86, 1: the band
    {-0x1.edccd3084f605p+1, 0x1.0000000000000p+0, -0x1.35f12de4167e2p-51, -0x1.e4915985241f5p-105,
     0x1.0567bc29275a9p+0},  // -3.8578132429672700, 1: the band, next to the zero
    {-0x1.edccd3084f604p+1, 0x1.0000000000000p+0, 0x1.b4e28fcdda2f8p-52, 0x1.3bd3b31ffbe90p-110,
     0x1.0567bc2927599p+0},  // -3.8578132429672696, 1: the band, the double nearest the zero
    {-0x1.edccd3084f603p+1, 0x1.0000000000000p+0, 0x1.7569ded8f856bp-50, -0x1.7d218cad89a44p-104,
     0x1.0567bc2927589p+0},  // -3.8578132429672691, 1: the band, next to the zero
    {-0x1.edccd3084f604p+2, 0x1.0000000000000p+1, 0x1.b4e28fcdda2f8p-53, 0x1.3bd3b31ffbe90p-111,
     0x1.000e9bb14779ap+1},  // -7.7156264859345392, 2: the band, the same c with a = 2
    {-0x1.d99999999999ap+1, 0x1.0000000000000p+0, 0x1.3d4b5de63be12p-2, 0x1.bec7770d0302ep-56,
     -0x1.f2b0883559f5dp-4},  // -3.7, 1: the band
    {-0x1.cf5c28f5c28f6p+1, 0x1.0000000000000p+0, 0x1.d3161e092179bp-2, 0x1.54214207c1375p-60,
     -0x1.3fb6b181e56efp-1},  // -3.62, 1: the band
    {-0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.2f5a2ff0cc65fp+1, 0x1.68ab44fca51c2p-53,
     -0x1.00870708e50efp+0},  // -1, 1: x = -a: a*z + x vanishes at z = 1 with ln z
    {0x1.8000000000000p+1, -0x1.8000000000000p+1, -0x1.94783febbb329p-1, -0x1.171e0d4c62f59p-56,
     0x1.d6e62bf1c3074p+3},  // 3, -3: x = -a, a < 0
    {-0x1.0000000000400p+0, 0x1.0000000000000p+0, 0x1.2f5a2ff0d0158p+1, 0x1.61e2f22ab6960p-54,
     -0x1.00870708ed1d5p+0},  // -1.0000000000002274, 1: pole inside, 2^-42 above 1
    {-0x1.ffffffffff800p-1, 0x1.0000000000000p+0, 0x1.2f5a2ff0c8b65p+1, -0x1.df9aeee096625p-53,
     -0x1.00870708dd009p+0},  // -0.99999999999977263, 1: pole outside, 2^-42 below 1
    {-0x1.0000000000001p+0, 0x1.0000000000000p+0, 0x1.2f5a2ff0cc671p+1, 0x1.2526ee5a7f4e3p-54,
     -0x1.00870708e5117p+0},  // -1.0000000000000002, 1: pole inside, one ulp above 1
    {-0x1.3fffffffffc00p+2, 0x1.0000000000000p+0, -0x1.6e3c5275a6f75p+5, 0x1.f4086490566f9p-49,
     0x1.cbceda3b0c5b5p+7},  // -4.9999999999990905, 1: pole inside, 2^-40 below 5
    {-0x1.4000000000400p+2, 0x1.0000000000000p+0, -0x1.6e3c5275a75cep+5, -0x1.7585e26bc56c8p-49,
     0x1.cbceda3b0d914p+7},  // -5.0000000000009095, 1: pole outside, 2^-40 above 5
    {-0x1.3ffffffffffffp+2, 0x1.0000000000000p+0, -0x1.c77b58a4a310ep+5, -0x1.c8bf7df8d6640p-51,
     0x1.1daed0fae3eb5p+8},  // -4.9999999999999991, 1: pole inside, one ulp below 5
    {-0x1.4000000000001p+2, 0x1.0000000000000p+0, -0x1.c77b58a4a3110p+5, -0x1.6e4c2640a2020p-50,
     0x1.1daed0fae3eb8p+8},  // -5.0000000000000009, 1: pole outside, one ulp above 5
    {0x1.a000000000000p+1, -0x1.0000000000000p+0, -0x1.0f347b16ada3ap+0, -0x1.93b30347d8007p-55,
     0x1.558e927775cf7p+4},  // 3.25, -1: pole inside, a < 0
    {0x1.0000000000000p+0, 0x0.0p+0, 0x1.0305275e8f080p+2, -0x1.16f5d56396e25p-52,
     0x1.b0fd7bb731c35p+2},  // 1, 0: a = 0: (5 ln 5 - 4)/x
    {-0x1.7e43c8800759cp+996, 0x0.0p+0, -0x1.5aed89491ec9cp-995, 0x0.00000031ac598p-1022,
     0x1.0305275e8f080p+2},  // -1e300, 0: a = 0, huge x
    {0x1.56e1fc2f8f359p-997, 0x0.0p+0, 0x1.82c645f5f7f2ep+998, 0x1.5f362b87db727p+941,
     0x1.4305275e8f080p+2},  // 1e-300, 0: a = 0, tiny x
    {0x0.0p+0, 0x1.0000000000000p+0, 0x1.4b8ea2b8a4df5p+0, 0x1.405c8d4c23202p-54,
     0x1.0000000000000p+1},  // 0, 1: x = 0: ln^2 5 / (2a)
    {0x0.0p+0, -0x1.6666666666666p-1, -0x1.d9a7319a101a7p+0, 0x1.cbe36ff452bc0p-55,
     0x1.3333333333334p-2},  // 0, -0.7: x = 0, a < 0
    {0x0.0p+0, 0x1.56e1fc2f8f359p-997, 0x1.ef16a0d15c4f1p+996, 0x1.a1218d6fe7137p+940,
     0x1.0000000000000p+0},  // 0, 1e-300: x = 0, tiny a
    {0x1.7e43c8800759cp+996, 0x1.0000000000000p+0, 0x1.5aed89491ec9cp-995, -0x0.00000031ac598p-1022,
     kBeyond},  // 1e300, 1: huge x
    {0x1.7e43c8800759cp+996, 0x1.56e1fc2f8f359p-997, 0x1.5aed89491ec9cp-995,
     -0x0.00000031ac598p-1022, kBeyond},  // 1e300, 1e-300: huge x, tiny a: a/x below 2^-1990
    {0x1.0000000000000p+0, 0x1.7e43c8800759cp+996, 0x1.bc153c5db162ep-997, 0x0.0000000a43c89p-1022,
     0x1.7e43c8800759cp+996},  // 1, 1e300: huge a
    {0x1.56e1fc2f8f359p-997, 0x1.0000000000000p+0, 0x1.4b8ea2b8a4df5p+0, 0x1.405c8d4c23202p-54,
     0x1.0000000000000p+1},  // 1e-300, 1: tiny x
    {0x0.0000000000001p-1022, 0x1.0000000000000p+0, 0x1.4b8ea2b8a4df5p+0, 0x1.405c8d4c23202p-54,
     0x1.0000000000000p+1},  // 5e-324, 1: the least subnormal x
    {0x1.0000000000000p+0, 0x0.0000000000001p-1022, 0x1.0305275e8f080p+2, -0x1.16f5d56396e25p-52,
     0x1.b0fd7bb731c35p+2},  // 1, 5e-324: the least subnormal a
    {-0x1.e42d130773b76p+1023, 0x1.55c576d815726p+1021, -0x1.c71ef3e0be514p-1021,
     0x0.0000000000001p-1022, 0x1.55c576d815726p+1021},  // -1.7e308, 3e307: huge, pole inside
    {0x1.5e00000000000p+9, 0x1.0000000000000p+0, 0x1.790805b760b7fp-8, -0x1.a7abb6686d745p-70,
     0x1.d945df4f8ec8ep+1009},  // 700, 1: y near the top of the range
    {0x1.6280000000000p+9, 0x1.0000000000000p-1, 0x1.752e8681815d2p-8, 0x1.bbff3346ecae6p-62,
     0x1.d422d2be5dc9bp+1022},  // 709, 0.5: y near the top of the range
    {-0x1.7480000000000p+9, 0x1.0000000000000p+0, -0x1.65b2a393eb142p-8, -0x1.479ffd9b28cafp-64,
     0x1.443d37825dc76p+2},  // -745, 1: e^x below the least double
};

std::string where(double x, double a) {
  char text[80];
  std::snprintf(text, sizeof text, "x = %.17g, a = %.17g", x, a);
  return text;
}

// Each row by the first step where it settles the row, and by MPFR alone.
class EveryValue : public testing::TestWithParam<ExactIntegral::Method> {};

TEST_P(EveryValue, IsTheDoubleNearestTheTruth) {
  for (const Values& v : kValues) {
    ExactIntegral exact(v.x, v.a, GetParam());
    ASSERT_EQ(exact.S(), v.S) << where(v.x, v.a);
    EXPECT_EQ(exact.problem(), nullptr) << where(v.x, v.a);
    EXPECT_EQ(exact.error_of(v.S), v.error) << where(v.x, v.a);
    EXPECT_EQ(exact.y(), v.y == kBeyond ? std::nullopt : std::optional(v.y)) << where(v.x, v.a);
    // Asked in the other order, from a fresh start.
    ExactIntegral again(v.x, v.a, GetParam());
    EXPECT_EQ(again.y(), exact.y()) << where(v.x, v.a);
    EXPECT_EQ(again.error_of(v.S), v.error) << where(v.x, v.a);
  }
}

INSTANTIATE_TEST_SUITE_P(ExactIntegral, EveryValue,
                         testing::Values(ExactIntegral::Method::kFirstStepThenMpfr,
                                         ExactIntegral::Method::kMpfrAlone),
                         [](const testing::TestParamInfo<ExactIntegral::Method>& info) {
                           return info.param == ExactIntegral::Method::kFirstStepThenMpfr
                                      ? "FirstStepThenMPFR"
                                      : "MPFRAlone";
                         });

// Where there is no value: the pole says why, or the problem does.
TEST(ExactIntegral, NoValueWhereThereIsNone) {
  struct Case {
    double x, a;
    Pole pole;
    const char* problem;
  };
  const Case cases[] = {
      {0, 0, Pole::kEverywhere, nullptr},
      {-5, 1, Pole::kAtUpper, nullptr},
      {5, -1, Pole::kAtUpper, nullptr},
      {-5 * 0x1p-1000, 0x1p-1000, Pole::kAtUpper, nullptr},
      {0, 0x1p-1074, Pole::kNone, "beyond the range of a double"},
      {0x1p-1074, 0, Pole::kNone, "beyond the range of a double"},
      {HUGE_VAL, 1, Pole::kNone, "beyond the range of a double"},
      {1, NAN, Pole::kNone, "beyond the range of a double"},
  };
  for (const Case& c : cases) {
    ExactIntegral exact(c.x, c.a);
    EXPECT_EQ(exact.pole(), c.pole) << where(c.x, c.a);
    EXPECT_EQ(exact.S(), std::nullopt) << where(c.x, c.a);
    EXPECT_STREQ(exact.problem(), c.problem) << where(c.x, c.a);
    EXPECT_EQ(exact.error_of(1), std::nullopt) << where(c.x, c.a);
    EXPECT_EQ(exact.y(), std::nullopt) << where(c.x, c.a);
  }
}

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

class ByQuadrature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gsl_set_error_handler_off(); }
};

TEST_F(ByQuadrature, ClosedFormsWithoutADilogarithm) {
  const long double ln5 = std::log(5.0L);
  for (double x : {1.0, -1.0, 0.5, 3e-7, -7e12, 1e300, -2e-300, 0x1p-1020}) {
    ExactIntegral e(x, 0);
    ASSERT_TRUE(e.S()) << x;
    EXPECT_EQ(e.pole(), Pole::kNone);
    EXPECT_NEAR(*e.S(), static_cast<double>((5 * ln5 - 4) / x), std::fabs(*e.S()) * 0x1p-52) << x;
  }
  for (double a : {1.0, -1.0, 0.25, 3e-7, -7e12, 1e300, -2e-300, 0x1p-1000}) {
    ExactIntegral e(0, a);
    ASSERT_TRUE(e.S()) << a;
    EXPECT_EQ(e.pole(), Pole::kNone);
    EXPECT_NEAR(*e.S(), static_cast<double>(ln5 * ln5 / (2 * a)), std::fabs(*e.S()) * 0x1p-52) << a;
  }
}

TEST_F(ByQuadrature, AgreesWithTheQuadrature) {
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
        EXPECT_EQ(ExactIntegral(x, a).pole(), pole) << "z0 = " << z0 << " + " << offset;
      }
    }
  }
  for (const Parameters& d : grid) {
    ExactIntegral e(d.x, d.a);
    const std::string at = where(d.x, d.a);
    if (5.0L * d.a + d.x == 0) {
      EXPECT_EQ(e.pole(), Pole::kAtUpper) << at;
      EXPECT_FALSE(e.S()) << at;
      continue;
    }
    const Quadrature q = by_quadrature(d.x, d.a);
    if (!std::isfinite(q.value)) {
      // Beyond the range of a double: a = 2^−1074 with x = 0, and so on.
      EXPECT_FALSE(e.S()) << at;
      EXPECT_STREQ(e.problem(), "beyond the range of a double") << at;
      continue;
    }
    ASSERT_TRUE(e.S()) << at;
    const double S = *e.S();
    EXPECT_EQ(q.status, GSL_SUCCESS) << at << ": " << gsl_strerror(q.status);
    const double tolerance = 4e-14 * std::fabs(q.value) + 2 * q.error;
    EXPECT_NEAR(S, q.value, tolerance) << at << " relative " << (S - q.value) / q.value;
  }
}

}  // namespace
