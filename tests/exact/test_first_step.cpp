// The exact integral's first step, in double-word balls: wherever it settles
// a value, the value is MPFR's, and its balls hold the truth.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "exact/big_number_memory.h"
#include "exact/closed_form.h"
#include "exact/exact_integral.h"
#include "exact/word_ball.h"

namespace {

using exact::ExactIntegral;

std::string where(double x, double a) {
  char text[80];
  std::snprintf(text, sizeof text, "x = %a, a = %a", x, a);
  return text;
}

// A reproducible stream of doubles in [−1, 1), whatever the library.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  double next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state_ >> 11) * 0x1p-52 - 1;
  }
  int below(int n) { return static_cast<int>((next() + 1) / 2 * n); }

 private:
  std::uint64_t state_;
};

struct Row {
  double x, a;
};

// Rows of every kind the table reaches: plain ones of both forms, the band
// around the zero of the principal value, c = x/a near the places below,
// a = 0, x = 0, wide magnitudes, and x wide enough for e^x to matter.
// Near c = −1 and −5 lie the poles at 1 and 5; at 2 and −5 the forms switch,
// at −0.5, −2.5 and −10 the ways of taking ln|1 + q|.
constexpr double kNearC[] = {-1, -5, 2, -0.5, -2.5, -10};
constexpr int kKinds = 6 + static_cast<int>(std::size(kNearC));

Row draw(Draws& d, int kind) {
  const double u = d.next(), v = d.next();
  switch (kind) {
    case 0:
      return {20 * u, 3 * v};
    case 1:
      return {-3.8578132429672696 + 1e-3 * u, 1};
    case 2:
      return {20 * u, 0};
    case 3:
      return {0, 3 * u};
    case 4:
      return {std::ldexp(u, d.below(1200) - 600), std::ldexp(v, d.below(1200) - 600)};
    case 5:
      return {600 * u, 2 * v};
    default: {
      const double near = std::ldexp(v, -d.below(52));
      return {kNearC[kind - 6] * (1 + near) * u, u};
    }
  }
}

// The row's own sums lie at these relative distances from S.
constexpr double kDistances[] = {1e-3, 1e-7, 1e-11, 1e-14, 0};

TEST(FirstStep, SettlesEveryValueAsMPFRDoes) {
  Draws draws(1);
  int first = 0;
  constexpr int kRows = 6000;
  for (int i = 0; i < kRows; ++i) {
    const Row row = draw(draws, i % kKinds);
    ExactIntegral full(row.x, row.a, ExactIntegral::Method::kMpfrAlone);
    ExactIntegral quick(row.x, row.a);
    first += quick.settled_in_first_step();
    ASSERT_EQ(quick.S(), full.S()) << where(row.x, row.a);
    EXPECT_EQ(quick.problem(), full.problem()) << where(row.x, row.a);
    if (!full.S()) continue;
    const double s = *full.S() * (1 + kDistances[i % std::size(kDistances)]);
    EXPECT_EQ(quick.error_of(s), full.error_of(s)) << where(row.x, row.a);
    EXPECT_EQ(quick.y(), full.y()) << where(row.x, row.a);
  }
  // Most rows never reach MPFR (the band, poles very near, out-of-range
  // magnitudes do).
  EXPECT_GT(first, kRows * 3 / 4);
}

TEST(FirstStep, ServesThePlainRowsAndLeavesTheBandToMPFR) {
  const Row plain[] = {{1, 1}, {0.5, -0.3}, {-20, 3}, {2, 1}, {-10, 1}, {-4.07, 1}, {0, 1}};
  for (const Row& row : plain) EXPECT_TRUE(ExactIntegral(row.x, row.a).settled_in_first_step());
  EXPECT_FALSE(ExactIntegral(-3.8578132429672696, 1).settled_in_first_step());
}

// |value − truth| ≤ r, the truth of S from MPFR's S and its error, of y from
// that S in MPFR at 400 bits.
bool holds(const exact::word::Ball& b, const mpfr_t truth, double slack) {
  mpfr_t d;
  mpfr_init2(d, 400);
  mpfr_set_d(d, b.hi, MPFR_RNDN);
  mpfr_add_d(d, d, b.lo, MPFR_RNDN);
  mpfr_sub(d, d, truth, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  mpfr_sub_d(d, d, slack, MPFR_RNDN);
  const bool within = mpfr_cmp_d(d, b.r) <= 0;
  mpfr_clear(d);
  return within;
}

TEST(FirstStep, BallsHoldTheTruth) {
  namespace word = exact::word;
  // The test's own numbers come from where the table's come from, as they
  // are freed there.
  exact::take_big_number_memory_from_operator_new();
  Draws draws(2);
  mpfr_t S_true, y_true, e;
  mpfr_inits2(400, S_true, y_true, e, static_cast<mpfr_ptr>(nullptr));
  for (int i = 0; i < 4000; ++i) {
    const Row row = draw(draws, i % kKinds);
    word::Ball S;
    if (!exact::evaluate_S(S, row.x, row.a)) continue;
    ExactIntegral full(row.x, row.a, ExactIntegral::Method::kMpfrAlone);
    if (!full.S()) continue;
    // S_true = s − (s − S_true): exact but for the error's own rounding.
    const double s = *full.S();
    const std::optional<double> error = full.error_of(s);
    ASSERT_TRUE(error) << where(row.x, row.a);
    mpfr_set_d(S_true, s, MPFR_RNDN);
    mpfr_sub_d(S_true, S_true, *error, MPFR_RNDN);
    const double slack = std::fabs(*error) * 0x1p-52;
    EXPECT_TRUE(holds(S, S_true, slack)) << where(row.x, row.a);
    word::Ball X, A, xS, exp, sum, y;
    word::set_exact(X, row.x);
    word::set_exact(A, row.a);
    if (!word::exp(exp, row.x) || !word::multiply(xS, X, S) || !word::add(sum, xS, exp) ||
        !word::add(y, sum, A))
      continue;
    mpfr_set_d(e, row.x, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    mpfr_mul_d(y_true, S_true, row.x, MPFR_RNDN);
    mpfr_add(y_true, y_true, e, MPFR_RNDN);
    mpfr_add_d(y_true, y_true, row.a, MPFR_RNDN);
    EXPECT_TRUE(holds(y, y_true, slack * std::fabs(row.x) + std::ldexp(std::fabs(y.hi), -300)))
        << where(row.x, row.a);
  }
  mpfr_clears(S_true, y_true, e, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
