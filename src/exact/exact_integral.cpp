#include "exact/exact_integral.h"

#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "exact/bernoulli.h"
#include "exact/big_number_memory.h"
#include "exact/closed_form.h"
#include "exact/word_ball.h"

namespace exact {

// The closed form is in closed_form.h; here its two arithmetics meet.
//
// Each quantity is a ball: a value at the working precision p and a radius
// that bounds its distance from the truth, kept in a few bits rounded up.
// Every operation adds to the radius what it can move its result:
//   - its own rounding, at most half an ulp of the result (nothing when
//     MPFR reports it exact), MPFR's functions being correctly rounded;
//   - what its inputs' radii move the exact result, by the mean value
//     theorem over the ball: for a sum the sum of the radii, for a product
//     |u|·r_v + |v|·r_u + r_u·r_v, for ln|u| r_u/(|u| − r_u), for
//     log1p(u) r_u/(|1 + u| − r_u).
// An operation whose ball reaches a singularity (0 for ln) has no bound: the
// precision is raised. The arguments x, a and 5a are exact. The dilogarithm
// has bounds of its own, beside its series below.
//
// A value is then rounded when the ball lies within one rounding interval of
// the double: mpfr_can_round with the radius below 2^(EXP − err), towards
// 54 bits, which settles rounding to nearest at 53 bits and at the fewer bits
// of a subnormal. Otherwise p grows by half and all is evaluated again
// (Ziv's strategy). Near the zero of a principal value (c ≈ −3.86), and for
// s − S where s is close to S, the terms cancel and the loop goes as far as
// the cancellation asks; the true values are never midpoints of doubles but
// where MPFR finds them exact (y at x = 0).

namespace {

constexpr mpfr_prec_t kRadiusBits = 32;
// Where a row's S and the error of its trapezoid sum settle (the error needs
// some 80 bits); MPFR's operations cost about the same from 65 bits up.
constexpr mpfr_prec_t kFirstPrecision = 128;
constexpr mpfr_prec_t kLastPrecision = 1 << 14;
// Beyond these e^x is below 2^−1442695 or above 2^1442695.
constexpr double kExpLimit = 1e6;

constexpr const char* kBeyondADouble = "beyond the range of a double";
constexpr const char* kNotSettled = "not settled at 16384 bits";

// The precisions whose numbers live in the ball itself, with no allocation:
// that of the series, which every ordinary row stays within.
constexpr mpfr_prec_t kInlineBits = 320;
constexpr size_t kInlineLimbs = (kInlineBits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;

// An MPFR number of up to kInlineBits with its limbs inside, else on the heap.
class Number {
 public:
  explicit Number(mpfr_prec_t p) : heap_(p > kInlineBits) {
    if (heap_) {
      mpfr_init2(n, p);
    } else {
      mpfr_custom_init(limbs_, p);
      mpfr_custom_init_set(n, MPFR_ZERO_KIND, 0, p, limbs_);
    }
  }
  ~Number() {
    if (heap_) mpfr_clear(n);
  }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_t n;

 private:
  bool heap_;
  mp_limb_t limbs_[kInlineLimbs];
};

// A scratch number of the radius's few bits.
struct Bound {
  Number number{kRadiusBits};
  mpfr_ptr n = number.n;
};

struct Ball {
  explicit Ball(mpfr_prec_t p) : value(p), radius(kRadiusBits), v(value.n), r(radius.n) {
    mpfr_set_zero(r, 1);
  }
  Number value, radius;
  mpfr_ptr v, r;
};

// Adds half an ulp of the result to its radius when the operation rounded.
bool rounded(Ball& b, int ternary) {
  if (ternary == 0) return true;
  if (mpfr_zero_p(b.v) || !mpfr_number_p(b.v)) return false;
  Bound half_ulp;
  mpfr_set_ui_2exp(half_ulp.n, 1, mpfr_get_exp(b.v) - mpfr_get_prec(b.v) - 1, MPFR_RNDU);
  mpfr_add(b.r, b.r, half_ulp.n, MPFR_RNDU);
  return true;
}

void set_exact(Ball& b, double d) {
  mpfr_set_d(b.v, d, MPFR_RNDN);  // exact: the precision holds 53 bits
  mpfr_set_zero(b.r, 1);
}

// |u| rounded up, or down.
void magnitude(Bound& m, const Ball& u, mpfr_rnd_t direction) { mpfr_abs(m.n, u.v, direction); }

bool add(Ball& out, const Ball& u, const Ball& v, bool subtract = false) {
  mpfr_add(out.r, u.r, v.r, MPFR_RNDU);
  return rounded(
      out, subtract ? mpfr_sub(out.v, u.v, v.v, MPFR_RNDN) : mpfr_add(out.v, u.v, v.v, MPFR_RNDN));
}

bool multiply(Ball& out, const Ball& u, const Ball& v) {
  Bound mu, mv, t;
  magnitude(mu, u, MPFR_RNDU);
  magnitude(mv, v, MPFR_RNDU);
  mpfr_mul(out.r, mu.n, v.r, MPFR_RNDU);
  mpfr_mul(t.n, mv.n, u.r, MPFR_RNDU);
  mpfr_add(out.r, out.r, t.n, MPFR_RNDU);
  mpfr_mul(t.n, u.r, v.r, MPFR_RNDU);
  mpfr_add(out.r, out.r, t.n, MPFR_RNDU);
  return rounded(out, mpfr_mul(out.v, u.v, v.v, MPFR_RNDN));
}

// u / d for an exact d ≠ 0.
bool divide(Ball& out, const Ball& u, const Ball& d) {
  Bound md;
  magnitude(md, d, MPFR_RNDD);
  mpfr_div(out.r, u.r, md.n, MPFR_RNDU);
  return rounded(out, mpfr_div(out.v, u.v, d.v, MPFR_RNDN));
}

bool log_of_magnitude(Ball& out, const Ball& u) {
  Bound low;
  magnitude(low, u, MPFR_RNDD);
  mpfr_sub(low.n, low.n, u.r, MPFR_RNDD);
  if (mpfr_sgn(low.n) <= 0) return false;
  mpfr_div(out.r, u.r, low.n, MPFR_RNDU);
  Number m(mpfr_get_prec(u.v));
  mpfr_abs(m.n, u.v, MPFR_RNDN);
  return rounded(out, mpfr_log(out.v, m.n, MPFR_RNDN));
}

bool log1p(Ball& out, const Ball& u) {
  Bound low;
  mpfr_add_ui(low.n, u.v, 1, MPFR_RNDZ);
  mpfr_abs(low.n, low.n, MPFR_RNDN);
  mpfr_sub(low.n, low.n, u.r, MPFR_RNDD);
  if (mpfr_sgn(low.n) <= 0) return false;
  mpfr_div(out.r, u.r, low.n, MPFR_RNDU);
  return rounded(out, mpfr_log1p(out.v, u.v, MPFR_RNDN));
}

// Re Li₂(−u) by mpfr_li2, for the precisions beyond the series below. Its
// radius is r_u·max|ln|1 − s|/s| over the ball (the derivative's size): at
// most 2 ln 2 < 1.4 where |s| ≤ ½, and at most 2·|ln|1 − s|| elsewhere, |ln|
// largest at an end of the range of |1 − s|.
bool dilog_of_negated_by_mpfr(Ball& out, const Ball& u) {
  mpfr_set_zero(out.r, 1);
  if (!mpfr_zero_p(u.r)) {
    // 1 − s for s = −u over the ball lies within [low, high].
    Bound low, high, t;
    mpfr_add_ui(low.n, u.v, 1, MPFR_RNDD);
    mpfr_sub(low.n, low.n, u.r, MPFR_RNDD);
    mpfr_add_ui(high.n, u.v, 1, MPFR_RNDU);
    mpfr_add(high.n, high.n, u.r, MPFR_RNDU);
    if (mpfr_sgn(low.n) <= 0 && mpfr_sgn(high.n) >= 0) return false;
    if (mpfr_sgn(high.n) < 0) {
      mpfr_swap(low.n, high.n);
      mpfr_neg(low.n, low.n, MPFR_RNDN);
      mpfr_neg(high.n, high.n, MPFR_RNDN);
    }
    // The largest |ln| over [low, high], rounded up.
    mpfr_log(low.n, low.n, MPFR_RNDD);
    mpfr_log(high.n, high.n, MPFR_RNDU);
    mpfr_neg(low.n, low.n, MPFR_RNDN);
    mpfr_max(t.n, low.n, high.n, MPFR_RNDU);
    mpfr_mul_2ui(t.n, t.n, 1, MPFR_RNDU);
    if (mpfr_cmp_d(t.n, 1.4) < 0) mpfr_set_d(t.n, 1.4, MPFR_RNDU);
    mpfr_mul(out.r, u.r, t.n, MPFR_RNDU);
  }
  mpfr_t s;
  mpfr_init2(s, mpfr_get_prec(u.v));
  mpfr_neg(s, u.v, MPFR_RNDN);
  const int ternary = mpfr_li2(out.v, s, MPFR_RNDN);
  mpfr_clear(s);
  return rounded(out, ternary);
}

bool copy(Ball& out, const Ball& u) {
  mpfr_set(out.r, u.r, MPFR_RNDU);
  return rounded(out, mpfr_set(out.v, u.v, MPFR_RNDN));
}

bool negate(Ball& out, const Ball& u) {
  mpfr_set(out.r, u.r, MPFR_RNDU);
  return rounded(out, mpfr_neg(out.v, u.v, MPFR_RNDN));
}

// The dilogarithm by its series in u = −ln(1 − w),
//
//   Li₂(w) = u − u²/4 + Σ_{k≥1} b_k u^(2k+1),   b_k = B_2k/(2k + 1)!,
//
// which converges for |u| < 2π; after the reductions below |u| ≤ ln 2 + ε
// < 0.7. Since |B_2k| = 2 (2k)! ζ(2k)/(2π)^2k and ζ(2k) ≤ π²/6,
// |b_k u^(2k+1)| ≤ 1.1 |u| m^2k with m = |u|/(2π) < 0.112, and the terms
// after the K-th sum to at most 1.2 |u| m^(2K+2): K = (p + 8)/6 leaves less
// than 2^−p |u|. The series serves up to kSeriesPrecision bits, where
// mpfr_li2 costs twice to eight times as much at 128 bits (19 µs a call);
// beyond, mpfr_li2 serves.
constexpr mpfr_prec_t kSeriesPrecision = 320;
constexpr int kMostTerms = (kSeriesPrecision + 8) / 6;
static_assert(2 * kMostTerms <= kLastBernoulli);

int series_terms(mpfr_prec_t p) { return static_cast<int>((p + 8) / 6); }

mpfr_prec_t precision(const Ball& b) { return mpfr_get_prec(b.v); }

int compare(const Ball& b, double d) { return mpfr_cmp_d(b.v, d); }

bool is_exact_zero(const Ball& b) { return mpfr_zero_p(b.v) && mpfr_zero_p(b.r); }

// b·2^e, exactly.
bool scale(Ball& b, int e) {
  mpfr_mul_2si(b.v, b.v, e, MPFR_RNDN);
  mpfr_mul_2si(b.r, b.r, e, MPFR_RNDU);
  return true;
}

double radius(const Ball& b) { return mpfr_get_d(b.r, MPFR_RNDU); }

// An upper bound of |truth|.
double reach(const Ball& b) {
  Bound m;
  magnitude(m, b, MPFR_RNDU);
  mpfr_add(m.n, m.n, b.r, MPFR_RNDU);
  return mpfr_get_d(m.n, MPFR_RNDU);
}

// The value alone, for series.
void set_value(Ball& h, const Ball& c) { mpfr_set(h.v, c.v, MPFR_RNDN); }
void fused(Ball& h, const Ball& t, const Ball& c) { mpfr_fma(h.v, h.v, t.v, c.v, MPFR_RNDN); }
void set_radius(Ball& h, double r) { mpfr_set_d(h.r, r, MPFR_RNDU); }
void add_to_radius(Ball& h, double r) { mpfr_add_d(h.r, h.r, r, MPFR_RNDU); }
double unit(const Ball& b) { return std::ldexp(1.0, static_cast<int>(-mpfr_get_prec(b.v))); }

bool series_serves(const Ball& b) { return mpfr_get_prec(b.v) <= kSeriesPrecision; }

bool dilog_by_library(Ball& out, const Ball& w) {
  Ball minus_w(mpfr_get_prec(w.v));
  return negate(minus_w, w) && dilog_of_negated_by_mpfr(out, minus_w);
}

// The constants at one precision, made once for it: ln 5, π²/6 and the
// series' coefficients, each a ball.
struct Constants {
  mpfr_prec_t precision;
  Ball ln5, pi2_6;
  std::vector<std::unique_ptr<Ball>> b;  // b[k − 1] = b_k
  bool formed = true;

  explicit Constants(mpfr_prec_t p) : precision(p), ln5(p), pi2_6(p) {
    formed = rounded(ln5, mpfr_log_ui(ln5.v, 5, MPFR_RNDN));
    Ball pi(p), pi2(p), six(p);
    set_exact(six, 6);
    formed = formed && rounded(pi, mpfr_const_pi(pi.v, MPFR_RNDN)) && multiply(pi2, pi, pi) &&
             divide(pi2_6, pi2, six);
    if (p > kSeriesPrecision) return;
    mpq_t q;
    mpq_init(q);
    mpz_t factorial;
    mpz_init(factorial);
    for (int k = 1; k <= series_terms(p); ++k) {
      mpz_fac_ui(factorial, static_cast<unsigned long>(2 * k + 1));
      mpq_set_z(q, factorial);
      mpq_div(q, bernoulli(2 * k), q);
      auto coefficient = std::make_unique<Ball>(p);
      formed = formed && rounded(*coefficient, mpfr_set_q(coefficient->v, q, MPFR_RNDN));
      b.push_back(std::move(coefficient));
    }
    mpq_clear(q);
    mpz_clear(factorial);
  }
};

// The constants of the precisions asked for on this thread, each kept once
// asked for (a dozen at most: the ladder's).
thread_local std::vector<std::unique_ptr<Constants>> kept_constants;

const Constants& constants(mpfr_prec_t p) {
  for (const auto& c : kept_constants)
    if (c->precision == p) return *c;
  kept_constants.push_back(std::make_unique<Constants>(p));
  return *kept_constants.back();
}

bool ln5(Ball& out) {
  const Constants& c = constants(mpfr_get_prec(out.v));
  return c.formed && copy(out, c.ln5);
}

bool pi2_6(Ball& out) {
  const Constants& c = constants(mpfr_get_prec(out.v));
  return c.formed && copy(out, c.pi2_6);
}

// The series' coefficients at the ball's precision; none where they could
// not be formed.
int series_count(const Ball& b, double) {
  const Constants& c = constants(mpfr_get_prec(b.v));
  return c.formed ? static_cast<int>(c.b.size()) : 0;
}
const Ball& series_coefficient(const Ball& b, int k) {
  return *constants(mpfr_get_prec(b.v)).b[static_cast<size_t>(k - 1)];
}

// The double nearest the value the ball holds, when the ball settles it.
bool nearest_double(const Ball& b, double& d) {
  if (!mpfr_zero_p(b.r)) {
    if (mpfr_zero_p(b.v)) return false;
    const mpfr_exp_t err = mpfr_get_exp(b.v) - mpfr_get_exp(b.r);  // r < 2^EXP(r)
    if (err <= 0 || !mpfr_can_round(b.v, err, MPFR_RNDN, MPFR_RNDZ, 54)) return false;
  }
  d = mpfr_get_d(b.v, MPFR_RNDN);
  return true;
}

// u·k for a small whole k.
bool times(Ball& out, const Ball& u, unsigned long k) {
  mpfr_mul_ui(out.r, u.r, k, MPFR_RNDU);
  return rounded(out, mpfr_mul_ui(out.v, u.v, k, MPFR_RNDN));
}

}  // namespace

struct ExactIntegral::Evaluation {
  Ball S;
  explicit Evaluation(mpfr_prec_t p) : S(p) {}
};

// The first step: the closed form in double-word balls, some twenty times
// cheaper than MPFR's at 128 bits, settles the columns of nearly every row;
// where its ball does not, or an input is out of its range, MPFR serves.
struct ExactIntegral::FirstStep {
  word::Ball S;
};

namespace {

std::atomic<bool> first_step_taken{true};

// Inputs within the double-words' range: 0, or between 2⁻⁴⁰⁰ and 2⁴⁰⁰.
bool within_words(double v) {
  return v == 0 || (std::fabs(v) >= 0x1p-400 && std::fabs(v) <= 0x1p400);
}

}  // namespace

void ExactIntegral::take_first_step(bool take) { first_step_taken = take; }

ExactIntegral::ExactIntegral(double x, double a) : x_(x), a_(a) {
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
  if (first_step_taken && within_words(x) && within_words(a)) {
    auto step = std::make_unique<FirstStep>();
    if (evaluate_S(step->S, x, a)) {
      if (const auto S = word::nearest_double(step->S)) {
        S_ = S;
        first_step_ = std::move(step);
        return;
      }
    }
  }
  for (;;) {
    if (!raise_precision()) {
      evaluation_.reset();
      problem_ = kNotSettled;
      return;
    }
    double S;
    if (nearest_double(evaluation_->S, S)) {
      if (std::isfinite(S)) {
        S_ = S;
      } else {
        problem_ = kBeyondADouble;
      }
      return;
    }
  }
}

ExactIntegral::~ExactIntegral() = default;

void release_exact_integral_caches() {
  kept_constants.clear();
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
}

// The next precision at which S has a ball: the first of the ladder where
// there is none yet.
bool ExactIntegral::raise_precision() {
  mpfr_prec_t p = evaluation_ ? mpfr_get_prec(evaluation_->S.v) : 0;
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

std::optional<double> ExactIntegral::error_of(double s) {
  if (!S_) return std::nullopt;
  if (first_step_) {
    word::Ball own, difference;
    word::set_exact(own, s);
    if (word::add(difference, own, first_step_->S, true))
      if (const auto d = word::nearest_double(difference)) return d;
  }
  while (evaluation_ || raise_precision()) {
    const Ball& S = evaluation_->S;
    Ball own(mpfr_get_prec(S.v)), difference(mpfr_get_prec(S.v));
    set_exact(own, s);
    double d;
    if (add(difference, own, S, true) && nearest_double(difference, d)) return d;
    if (!raise_precision()) break;
  }
  problem_ = kNotSettled;
  return std::nullopt;
}

std::optional<double> ExactIntegral::y() {
  if (!y_formed_) {
    y_ = rounded_y();
    y_formed_ = true;
  }
  return y_;
}

std::optional<double> ExactIntegral::rounded_y() {
  if (!S_ || x_ > kExpLimit) return std::nullopt;
  if (first_step_) {
    word::Ball X, A, xS, e, sum, y;
    word::set_exact(X, x_);
    word::set_exact(A, a_);
    if (word::exp(e, x_) && word::multiply(xS, X, first_step_->S) && word::add(sum, xS, e) &&
        word::add(y, sum, A))
      if (const auto d = word::nearest_double(y)) return d;
  }
  while (evaluation_ || raise_precision()) {
    const Ball& S = evaluation_->S;
    const mpfr_prec_t p = mpfr_get_prec(S.v);
    Ball X(p), A(p), xS(p), e(p), sum(p), y(p);
    set_exact(X, x_);
    set_exact(A, a_);
    if (x_ < -kExpLimit) {
      // 0 < e^x < 2^−1442695.
      mpfr_set_zero(e.v, 1);
      mpfr_set_ui_2exp(e.r, 1, -1000000, MPFR_RNDU);
    } else if (!rounded(e, mpfr_exp(e.v, X.v, MPFR_RNDN))) {
      return std::nullopt;
    }
    double d;
    if (multiply(xS, X, S) && add(sum, xS, e) && add(y, sum, A) && nearest_double(y, d))
      return std::isfinite(d) ? std::optional(d) : std::nullopt;
    if (!raise_precision()) break;
  }
  problem_ = kNotSettled;
  return std::nullopt;
}

}  // namespace exact
