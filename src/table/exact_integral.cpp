#include "table/exact_integral.h"

#include <mpfr.h>

#include <cmath>
#include <memory>
#include <vector>

#include "table/big_number_memory.h"

namespace table {

// With c = x/a the integrand is (1/a)·ln z/(z + c). Each of
//
//   G(z) = ln z · ln|1 + z/c| + Re Li₂(−z/c)
//   H(z) = ½ ln² z + ln z · ln|1 + c/z| − Re Li₂(−c/z)
//
// has the derivative ln z/(z + c) on either side of the pole z = −c (the
// derivative of Re Li₂(w) is −ln|1 − w|/w for every real w), so that
//
//   a·S = ln 5 · ln|1 + 5/c| + Re Li₂(−5/c) − Re Li₂(−1/c)              (G)
//       = ½ ln² 5 + ln 5 · ln|1 + c/5| − Re Li₂(−c/5) + Re Li₂(−c)       (H)
//
// whatever the signs of a, x and a·z + x, and with the pole at 1 too (its
// term ln 1 · ln|…| is 0). For a pole inside (1, 5) the same differences are
// the principal value: the two sides of G meet around z0 = −c as
// ln z · ln|z − z0|, whose parts at z0 − ε and z0 + ε cancel as ε → 0.
//
// (H) serves −5 ≤ c ≤ 2 and (G) the rest, so that every dilogarithm's
// argument lies within [−5, 5] and no term grows as ln²|c|. Both are exact;
// the choice only keeps the terms small and so the precision low.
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

void exact(Ball& b, double d) {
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

int series_terms(mpfr_prec_t p) { return static_cast<int>((p + 8) / 6); }

// B_2, B_4, … B_2·kMostTerms, exactly, from Σ_{j=0}^{m} C(m + 1, j) B_j = 0.
class Bernoulli {
 public:
  Bernoulli() {
    const int last = 2 * kMostTerms;
    for (mpq_t& b : numbers_) mpq_init(b);
    mpq_set_ui(numbers_[0], 1, 1);
    mpq_t sum, term;
    mpz_t binomial;
    mpq_inits(sum, term, nullptr);
    mpz_init(binomial);
    for (int m = 1; m <= last; ++m) {
      mpq_set_ui(sum, 0, 1);
      for (int j = 0; j < m; ++j) {
        if (j > 1 && j % 2 == 1) continue;  // B_j = 0 for odd j > 1
        mpz_bin_uiui(binomial, static_cast<unsigned long>(m + 1), static_cast<unsigned long>(j));
        mpq_set_z(term, binomial);
        mpq_mul(term, term, numbers_[j]);
        mpq_add(sum, sum, term);
      }
      mpq_set_si(term, -1, static_cast<unsigned long>(m + 1));
      mpq_mul(numbers_[m], sum, term);
    }
    mpq_clears(sum, term, nullptr);
    mpz_clear(binomial);
  }
  ~Bernoulli() {
    for (mpq_t& b : numbers_) mpq_clear(b);
  }
  Bernoulli(const Bernoulli&) = delete;
  Bernoulli& operator=(const Bernoulli&) = delete;
  const mpq_t& operator[](int n) const { return numbers_[n]; }

 private:
  mpq_t numbers_[2 * kMostTerms + 1];
};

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
    exact(six, 6);
    formed = formed && rounded(pi, mpfr_const_pi(pi.v, MPFR_RNDN)) && multiply(pi2, pi, pi) &&
             divide(pi2_6, pi2, six);
    if (p > kSeriesPrecision) return;
    static const Bernoulli bernoulli;
    mpq_t q;
    mpq_init(q);
    mpz_t factorial;
    mpz_init(factorial);
    for (int k = 1; k <= series_terms(p); ++k) {
      mpz_fac_ui(factorial, static_cast<unsigned long>(2 * k + 1));
      mpq_set_z(q, factorial);
      mpq_div(q, bernoulli[2 * k], q);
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

// The series for Li₂(w), given u = −ln(1 − w) with |u| < 0.7.
bool dilog_series(Ball& out, const Ball& u) {
  const mpfr_prec_t p = mpfr_get_prec(out.v);
  const Constants& c = constants(p);
  if (!c.formed) return false;
  Bound m, tail;
  magnitude(m, u, MPFR_RNDU);
  mpfr_add(m.n, m.n, u.r, MPFR_RNDU);
  if (mpfr_cmp_d(m.n, 0.7) > 0) return false;
  Ball t(p), h(p), next(p), u2(p), sum(p);
  if (!multiply(t, u, u)) return false;
  Bound t_bound;
  magnitude(t_bound, t, MPFR_RNDU);
  mpfr_add(t_bound.n, t_bound.n, t.r, MPFR_RNDU);
  if (mpfr_cmp_d(t_bound.n, 0.5) > 0) return false;
  // Q = Σ_{k=1..K} b_k t^(k−1) by Horner's rule on the values alone, its
  // error bounded as a whole: with |b_k| ≤ 1.1/(4π²)^k and |t| ≤ ½,
  // Σ |b_k| |t|^(k−1) ≤ 0.0283 and Σ (k − 1) |b_k| |t|^(k−2) ≤ 0.00075, so
  // the roundings (at most γ_2K of the first sum), the coefficients' own
  // (half an ulp each) and t's radius move Q by at most
  // (2K + 2)·2^−p·1.02·0.0283 + r_t·0.00075.
  const int K = static_cast<int>(c.b.size());
  mpfr_set(h.v, c.b[static_cast<size_t>(K - 1)]->v, MPFR_RNDN);
  for (int k = K - 1; k >= 1; --k)
    mpfr_fma(h.v, h.v, t.v, c.b[static_cast<size_t>(k - 1)]->v, MPFR_RNDN);
  Bound rounding;
  mpfr_set_ui_2exp(rounding.n, static_cast<unsigned long>(2 * K + 2), -p, MPFR_RNDU);
  mpfr_mul_d(rounding.n, rounding.n, 1.02 * 0.0283, MPFR_RNDU);
  mpfr_mul_d(h.r, t.r, 0.00075, MPFR_RNDU);
  mpfr_add(h.r, h.r, rounding.n, MPFR_RNDU);
  // Q·t·u + u − u²/4.
  if (!multiply(next, h, t) || !multiply(sum, next, u) || !add(next, sum, u) || !copy(u2, t))
    return false;
  mpfr_div_2ui(u2.v, u2.v, 2, MPFR_RNDN);
  mpfr_div_2ui(u2.r, u2.r, 2, MPFR_RNDU);
  if (!add(out, next, u2, true)) return false;
  // The terms left out: 1.2 |u| m^(2K+2), m = |u|/(2π) and 2π > 6.28.
  mpfr_div_d(tail.n, m.n, 6.28, MPFR_RNDU);
  mpfr_pow_ui(tail.n, tail.n, static_cast<unsigned long>(2 * K + 2), MPFR_RNDU);
  mpfr_mul(tail.n, tail.n, m.n, MPFR_RNDU);
  mpfr_mul_d(tail.n, tail.n, 1.2, MPFR_RNDU);
  mpfr_add(out.r, out.r, tail.n, MPFR_RNDU);
  return true;
}

// Re Li₂(w) for every real w but 1's ball, given l1 = ln|1 − w| and, where
// the caller has it, lw = ln|w| (the logarithms are a row's dearest
// operations, and its other terms hold them already). Reduced into the
// series' reach by exact identities:
//   −1 ≤ w ≤ ½:  the series, u = −ln(1 − w);
//   ½ < w < 1:   π²/6 − ln w · ln(1 − w) − Li₂(1 − w),  u = −ln w;
//   w < −1:      −π²/6 − ½ ln²(−w) − Li₂(1/w),  u = −ln(1 − 1/w) = ln(−w) − ln(1 − w);
//   1 < w ≤ 2:   Re Li₂(w) = π²/6 − ln w · ln(w − 1) + ½ ln² w + Li₂(1 − 1/w), u = ln w
//                (w ↦ 1/w, then 1/w ↦ 1 − 1/w);
//   w > 2:       Re Li₂(w) = π²/3 − ½ ln² w − Li₂(1/w),  u = ln w − ln(w − 1).
// Each logarithm's ball leaves out 0, which holds the ball off 1 and 0.
bool dilog(Ball& out, const Ball& w, const Ball& l1, const Ball* lw_given) {
  const mpfr_prec_t p = mpfr_get_prec(out.v);
  if (p > kSeriesPrecision) {
    Ball minus_w(p);
    return negate(minus_w, w) && dilog_of_negated_by_mpfr(out, minus_w);
  }
  const Constants& c = constants(p);
  if (!c.formed) return false;
  if (mpfr_zero_p(w.v) && mpfr_zero_p(w.r)) {
    mpfr_set_zero(out.v, 1);
    mpfr_set_zero(out.r, 1);
    return true;
  }
  Ball u(p), series(p), t(p), t2(p), t3(p), own_lw(p);
  if (mpfr_cmp_si(w.v, -1) >= 0 && mpfr_cmp_d(w.v, 0.5) <= 0)
    return negate(u, l1) && dilog_series(out, u);
  if (lw_given == nullptr && !log_of_magnitude(own_lw, w)) return false;
  const Ball& lw = lw_given != nullptr ? *lw_given : own_lw;
  // ½ ln² |w|.
  auto half_square = [&](Ball& half, const Ball& l) {
    if (!multiply(half, l, l)) return false;
    mpfr_div_2ui(half.v, half.v, 1, MPFR_RNDN);
    mpfr_div_2ui(half.r, half.r, 1, MPFR_RNDU);
    return true;
  };
  if (mpfr_cmp_si(w.v, -1) < 0) {
    // −π²/6 − ½ ln²(−w) − Li₂(1/w), u = ln|w| − ln|1 − w|.
    return add(u, lw, l1, true) && dilog_series(series, u) && half_square(t2, lw) &&
           add(t, c.pi2_6, t2) && add(t2, t, series) && negate(out, t2);
  }
  if (mpfr_cmp_ui(w.v, 1) < 0) {
    // π²/6 − ln w · ln(1 − w) − Li₂(1 − w), u = −ln w.
    return negate(u, lw) && dilog_series(series, u) && multiply(t, lw, l1) &&
           add(t2, c.pi2_6, t, true) && add(out, t2, series, true);
  }
  if (mpfr_cmp_ui(w.v, 2) <= 0) {
    // π²/6 − ln w · ln(w − 1) + ½ ln² w + Li₂(1 − 1/w), u = ln w.
    return copy(u, lw) && dilog_series(series, u) && multiply(t, lw, l1) &&
           add(t2, c.pi2_6, t, true) && half_square(t, lw) && add(t3, t2, t) &&
           add(out, t3, series);
  }
  // π²/3 − ½ ln² w − Li₂(1/w), u = ln w − ln(w − 1).
  return add(u, lw, l1, true) && dilog_series(series, u) && half_square(t2, lw) &&
         add(t, c.pi2_6, c.pi2_6) && add(t3, t, t2, true) && add(out, t3, series, true);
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

// ln|1 + n/d| for exact n and d, from the quotient q = n/d: log1p(q) where
// 1 + q is far from 0, else ln|(d + n)/d| from the correctly rounded sum,
// which keeps the digits a pole close to the interval leaves.
bool log_of_one_plus(Ball& out, const Ball& n, const Ball& d, const Ball& q) {
  if (mpfr_cmp_d(q.v, -0.5) > 0) return log1p(out, q);
  Ball sum(mpfr_get_prec(out.v)), ratio(mpfr_get_prec(out.v));
  return add(sum, d, n) && divide(ratio, sum, d) && log_of_magnitude(out, ratio);
}

// S for a·z + x, at the precision of the ball; false where a bound fails.
bool evaluate_S(Ball& S, double x, double a) {
  const mpfr_prec_t p = mpfr_get_prec(S.v);
  Ball X(p), A(p), five_a(p), L(p), w1(p), w5(p), m1(p), m5(p), l1(p), l5(p), lw(p), lw5(p), t(p),
      q(p), terms(p), li5(p), li1(p);
  exact(X, x);
  exact(A, a);
  if (!ln5(L)) return false;
  if (a == 0) {
    // (5 ln 5 − 4)/x.
    Ball four(p);
    exact(four, 4);
    return times(t, L, 5) && add(terms, t, four, true) && divide(S, terms, X);
  }
  if (!times(five_a, A, 5)) return false;  // exact
  const double c = x / a;                  // only to choose the form
  if (c >= -5 && c <= 2) {
    // (H): ½ ln² 5 + ln 5 · ln|1 + c/5| − Re Li₂(−c/5) + Re Li₂(−c), the
    // dilogarithms' ln|1 − w| being ln|1 + c/5| and ln|1 + c|, and their
    // ln|w|, where they need it, ln|c| less ln 5 and ln|c|.
    // At x = −a exactly, Li₂(1) = π²/6 and ln|1 + c| is no number.
    const bool at_one = static_cast<long double>(x) + a == 0;
    if (!divide(w1, X, A) || !divide(w5, X, five_a) || !negate(m1, w1) || !negate(m5, w5) ||
        !log_of_one_plus(l5, X, five_a, w5) || (!at_one && !log_of_one_plus(l1, X, A, w1)) ||
        !multiply(t, L, L))
      return false;
    mpfr_div_2ui(t.v, t.v, 1, MPFR_RNDN);
    mpfr_div_2ui(t.r, t.r, 1, MPFR_RNDU);
    const bool with_lw = c > 1 || c < -0.5;
    if (with_lw && !(log_of_magnitude(lw, w1) && add(lw5, lw, L, true))) return false;
    return multiply(q, L, l5) && add(terms, t, q) && dilog(li5, m5, l5, with_lw ? &lw5 : nullptr) &&
           (at_one ? copy(li1, constants(p).pi2_6) : dilog(li1, m1, l1, with_lw ? &lw : nullptr)) &&
           add(t, terms, li5, true) && add(terms, t, li1) && divide(S, terms, A);
  }
  // (G): ln 5 · ln|1 + 5/c| + Re Li₂(−5/c) − Re Li₂(−1/c), with 1/c = a/x;
  // the dilogarithms' ln|1 − w| are ln|1 + 5/c| and ln|1 + 1/c|.
  if (!divide(w1, A, X) || !divide(w5, five_a, X) || !negate(m1, w1) || !negate(m5, w5) ||
      !log_of_one_plus(l5, five_a, X, w5) || !log_of_one_plus(l1, A, X, w1))
    return false;
  return multiply(terms, L, l5) && dilog(li5, m5, l5, nullptr) && dilog(li1, m1, l1, nullptr) &&
         add(t, terms, li5) && add(terms, t, li1, true) && divide(S, terms, A);
}

}  // namespace

struct ExactIntegral::Evaluation {
  Ball S;
  explicit Evaluation(mpfr_prec_t p) : S(p) {}
};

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
  for (mpfr_prec_t p = kFirstPrecision;; p += p / 2) {
    if (p > kLastPrecision) {
      evaluation_.reset();
      problem_ = kNotSettled;
      return;
    }
    evaluation_ = std::make_unique<Evaluation>(p);
    double S;
    if (evaluate_S(evaluation_->S, x, a) && nearest_double(evaluation_->S, S)) {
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

bool ExactIntegral::raise_precision() {
  for (mpfr_prec_t p = mpfr_get_prec(evaluation_->S.v);;) {
    p += p / 2;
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
  for (;;) {
    const Ball& S = evaluation_->S;
    Ball own(mpfr_get_prec(S.v)), difference(mpfr_get_prec(S.v));
    exact(own, s);
    double d;
    if (add(difference, own, S, true) && nearest_double(difference, d)) return d;
    if (!raise_precision()) {
      problem_ = kNotSettled;
      return std::nullopt;
    }
  }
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
  for (;;) {
    const Ball& S = evaluation_->S;
    const mpfr_prec_t p = mpfr_get_prec(S.v);
    Ball X(p), A(p), xS(p), e(p), sum(p), y(p);
    exact(X, x_);
    exact(A, a_);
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
    if (!raise_precision()) {
      problem_ = kNotSettled;
      return std::nullopt;
    }
  }
}

}  // namespace table
