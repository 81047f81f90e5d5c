#include "exact/exact_integral.h"

#include <mpfr.h>

#include <cmath>
#include <memory>

#include "exact/big_number_memory.h"
#include "exact/closed_form.h"
#include "exact/mpfr_ball.h"
#include "exact/word_ball.h"

namespace exact {

// The closed form is in closed_form.h, over either kind of ball; here its
// two arithmetics meet. The arguments x, a and 5a are exact.
//
// Each value is first asked of the double-word balls (word_ball.h), where
// they settle it; otherwise of MPFR's (mpfr_ball.h) from kFirstPrecision
// bits, and where a ball does not settle the value p grows by half and S is
// evaluated again (Ziv's strategy). Near the zero of a principal value (c ≈
// −3.86), and for s − S where s is close to S, the terms cancel and the loop
// goes as far as the cancellation asks; the true values are never midpoints
// of doubles but where MPFR finds them exact (y at x = 0).

namespace {

// Where a row's S and the error of its trapezoid sum settle (the error needs
// some 80 bits); MPFR's operations cost about the same from 65 bits up.
constexpr mpfr_prec_t kFirstPrecision = 128;
constexpr mpfr_prec_t kLastPrecision = 1 << 14;

constexpr const char* kBeyondADouble = "beyond the range of a double";
constexpr const char* kNotSettled = "not settled at 16384 bits";

// Inputs within the double-words' range: 0, or between 2⁻⁴⁰⁰ and 2⁴⁰⁰.
bool within_words(double v) {
  return v == 0 || (std::fabs(v) >= 0x1p-400 && std::fabs(v) <= 0x1p400);
}

}  // namespace

struct ExactIntegral::Evaluation {
  mpfr::Ball S;
  explicit Evaluation(mpfr_prec_t p) : S(p) {}
};

// The first step: the closed form in double-word balls, some 6–7 times
// cheaper than MPFR's at 128 bits, settles the columns of nearly every row;
// where its ball does not, or an input is out of its range, MPFR serves.
struct ExactIntegral::FirstStep {
  word::Ball S;
};

// What one of MPFR's balls says of a value asked for.
enum class ExactIntegral::Rounding {
  kSettled,    // the ball settles the double nearest the value
  kUnsettled,  // not at this precision
  kNoValue,    // at none: the value is not a number
};

ExactIntegral::ExactIntegral(double x, double a, Method method) : x_(x), a_(a) {
  take_big_number_memory_from_operator_new();
  if (!std::isfinite(x) || !std::isfinite(a)) {
    problem_ = kBeyondADouble;
    return;
  }
  // The denominator at both ends, with their exact signs: a sum of two
  // doubles in extended precision is 0 only where it is exactly 0, and 5a is
  // exact there.
  const long double lower = static_cast<long double>(a) + x;
  const long double upper = 5.0L * a + x;
  if (a == 0 && x == 0) {
    pole_ = Pole::kEverywhere;
    return;
  }
  if (upper == 0) {
    pole_ = Pole::kAtUpper;
    return;
  }
  if (lower != 0 && (lower < 0) != (upper < 0)) pole_ = Pole::kInside;
  if (method == Method::kFirstStepThenMpfr && within_words(x) && within_words(a)) {
    auto step = std::make_unique<FirstStep>();
    if (evaluate_S(step->S, x, a)) {
      if (const auto S = word::nearest_double(step->S)) {
        S_ = S;
        first_step_ = std::move(step);
        return;
      }
    }
  }
  const std::optional<double> S = settled([](const mpfr::Ball& S, double& d) {
    const auto nearest = mpfr::nearest_double(S);
    if (nearest) d = *nearest;
    return nearest ? Rounding::kSettled : Rounding::kUnsettled;
  });
  if (!S) {
    evaluation_.reset();
  } else if (std::isfinite(*S)) {
    S_ = S;
  } else {
    problem_ = kBeyondADouble;
  }
}

ExactIntegral::~ExactIntegral() = default;

void release_exact_integral_caches() { mpfr::release_thread_caches(); }

// The next precision at which S has a ball: the first of the ladder where
// there is none yet.
bool ExactIntegral::raise_precision() {
  mpfr_prec_t p = evaluation_ ? mpfr::precision(evaluation_->S) : 0;
  for (;;) {
    p = p == 0 ? kFirstPrecision : p + p / 2;
    if (p > kLastPrecision) return false;
    auto next = std::make_unique<Evaluation>(p);
    if (evaluate_S(next->S, x_, a_)) {
      evaluation_ = std::move(next);
      return true;
    }
  }
}

// round(S, d) asks the value of S's ball at the working precision, from the
// precision S has reached on. Past the last precision, "not settled".
template <class Round>
std::optional<double> ExactIntegral::settled(Round round) {
  while (evaluation_ || raise_precision()) {
    double d;
    switch (round(evaluation_->S, d)) {
      case Rounding::kSettled:
        return d;
      case Rounding::kNoValue:
        return std::nullopt;
      case Rounding::kUnsettled:
        break;
    }
    if (!raise_precision()) break;
  }
  problem_ = kNotSettled;
  return std::nullopt;
}

std::optional<double> ExactIntegral::error_of(double s) {
  if (!S_) return std::nullopt;
  if (first_step_) {
    word::Ball own, difference;
    word::set_exact(own, s);
    if (word::add(difference, own, first_step_->S, true))
      if (const auto d = word::nearest_double(difference)) return d;
  }
  return settled([s](const mpfr::Ball& S, double& d) {
    const mpfr_prec_t p = mpfr::precision(S);
    mpfr::Ball own(p), difference(p);
    mpfr::set_exact(own, s);
    if (!mpfr::add(difference, own, S, true)) return Rounding::kUnsettled;
    const auto nearest = mpfr::nearest_double(difference);
    if (nearest) d = *nearest;
    return nearest ? Rounding::kSettled : Rounding::kUnsettled;
  });
}

std::optional<double> ExactIntegral::y() {
  if (!y_formed_) {
    y_ = rounded_y();
    y_formed_ = true;
  }
  return y_;
}

std::optional<double> ExactIntegral::rounded_y() {
  if (!S_ || x_ > mpfr::kExpLimit) return std::nullopt;
  if (first_step_) {
    word::Ball X, A, xS, e, sum, y;
    word::set_exact(X, x_);
    word::set_exact(A, a_);
    if (word::exp(e, x_) && word::multiply(xS, X, first_step_->S) && word::add(sum, xS, e) &&
        word::add(y, sum, A))
      if (const auto d = word::nearest_double(y)) return d;
  }
  const std::optional<double> y = settled([this](const mpfr::Ball& S, double& d) {
    const mpfr_prec_t p = mpfr::precision(S);
    mpfr::Ball X(p), A(p), xS(p), e(p), sum(p), y(p);
    mpfr::set_exact(X, x_);
    mpfr::set_exact(A, a_);
    if (!mpfr::exp(e, X)) return Rounding::kNoValue;
    if (!(mpfr::multiply(xS, X, S) && mpfr::add(sum, xS, e) && mpfr::add(y, sum, A)))
      return Rounding::kUnsettled;
    const auto nearest = mpfr::nearest_double(y);
    if (nearest) d = *nearest;
    return nearest ? Rounding::kSettled : Rounding::kUnsettled;
  });
  return y && std::isfinite(*y) ? y : std::nullopt;
}

}  // namespace exact
