#include "table/word_ball.h"

#include <mpfr.h>

#include <cmath>

#include "table/bernoulli.h"

namespace table::word {

namespace {

// ln(1 + r) = r·Q(r), Q(r) = Σ_{i=1}^{n} (−1)^(i+1) r^(i−1)/i, for |r| ≤ m =
// 0.006: Σ |q_i| m^(i−1) ≤ 1/(1 − m) < 1.0061, Σ (i − 1)|q_i| m^(i−2) ≤
// 1/(1 − m)² < 1.013, and the terms left out sum to at most
// m^(n+1)/((n + 1)(1 − m)): with n = 15 less than 2⁻¹¹⁶ of |r|.
constexpr int kLogTerms = 15;
constexpr double kLogReach = 0.006;
// The table's points 1 + j/128, j = kFirstPoint … kLastPoint, cover
// [√½, √2] to within 1/256.
constexpr int kFirstPoint = -38, kLastPoint = 54;
// e^r = Σ_{i=0}^{n} r^i/i! for |r| ≤ 0.0014 after r is divided by 2⁸:
// Σ m^i/i! ≤ e^m < 1.0015 bounds the sum and its derivative, and the terms
// left out are below m^(n+1)/(n + 1)!·1.0015, with n = 10 less than 2⁻¹¹⁶.
constexpr int kExpTerms = 11;
constexpr double kExpReach = 0.0014;
constexpr int kExpHalvings = 8;
// The dilogarithm's series: 18 terms leave less than 2⁻¹¹⁴ of |u| for
// |u| ≤ 0.7.
constexpr int kDilogTerms = 18;

struct Constants {
  Ball ln2, ln5, pi2_6;
  Ball logs[kLastPoint - kFirstPoint + 1];  // ln(1 + j/128)
  Ball log_series[kLogTerms];               // q_i = (−1)^(i+1)/i, i = 1 … n
  Ball exp_series[kExpTerms];               // 1/i!, i = 0 … n
  Ball dilog_series[kDilogTerms];           // b_k, k = 1 … K
};

constexpr mpfr_prec_t kConstantBits = 256;

// The double-word nearest v within 2⁻¹⁰⁶|v|, and MPFR's own rounding at 256
// bits: 2⁻¹⁰⁴|hi| bounds both.
void take(Ball& b, const mpfr_t v) {
  mpfr_t rest;
  mpfr_init2(rest, kConstantBits);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);  // exact
  const Word w = fast_two_sum(hi, mpfr_get_d(rest, MPFR_RNDN));
  mpfr_clear(rest);
  b.hi = w.hi;
  b.lo = w.lo;
  b.r = up(0x1p-104 * std::fabs(w.hi));
}

Constants make_constants() {
  Constants c;
  mpfr_t v, t;
  mpfr_inits2(kConstantBits, v, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(v, MPFR_RNDN);
  take(c.ln2, v);
  mpfr_set_ui(v, 5, MPFR_RNDN);
  mpfr_log(v, v, MPFR_RNDN);
  take(c.ln5, v);
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_sqr(v, v, MPFR_RNDN);
  mpfr_div_ui(v, v, 6, MPFR_RNDN);
  take(c.pi2_6, v);
  for (int j = kFirstPoint; j <= kLastPoint; ++j) {
    mpfr_set_si(v, 128 + j, MPFR_RNDN);
    mpfr_div_ui(v, v, 128, MPFR_RNDN);
    mpfr_log(v, v, MPFR_RNDN);
    take(c.logs[j - kFirstPoint], v);
  }
  for (int i = 1; i <= kLogTerms; ++i) {
    mpfr_set_si(v, i % 2 == 1 ? 1 : -1, MPFR_RNDN);
    mpfr_div_ui(v, v, static_cast<unsigned long>(i), MPFR_RNDN);
    take(c.log_series[i - 1], v);
  }
  for (int i = 0; i < kExpTerms; ++i) {
    mpfr_fac_ui(t, static_cast<unsigned long>(i), MPFR_RNDN);  // exact
    mpfr_ui_div(v, 1, t, MPFR_RNDN);
    take(c.exp_series[i], v);
  }
  mpz_t factorial;
  mpz_init(factorial);
  for (int k = 1; k <= kDilogTerms; ++k) {
    mpz_fac_ui(factorial, static_cast<unsigned long>(2 * k + 1));
    mpfr_set_q(v, bernoulli(2 * k), MPFR_RNDN);
    mpfr_div_z(v, v, factorial, MPFR_RNDN);
    take(c.dilog_series[k - 1], v);
  }
  mpz_clear(factorial);
  mpfr_clears(v, t, static_cast<mpfr_ptr>(nullptr));
  return c;
}

const Constants& constants() {
  static const Constants c = make_constants();
  return c;
}

// Horner's rule on the values alone, c[0] + t·(c[1] + …), its error bounded
// as a whole: with each operation within kUnit and the coefficients within
// it, the roundings move the sum by at most γ_{2n+2}·Σ|c_i||t|^i, below
// (2n + 2)·kUnit·1.02·sum_bound, and t's radius by r_t·slope_bound.
bool series(Ball& out, const Ball* c, int n, const Ball& t, double sum_bound, double slope_bound) {
  set_value(out, c[n - 1]);
  for (int i = n - 2; i >= 0; --i) fused(out, t, c[i]);
  out.r = up(up((2 * n + 2) * kUnit * 1.02 * sum_bound) + up(t.r * slope_bound));
  const double m = std::fabs(out.hi);
  return m == 0 || (m >= kSmallest && m <= kLargest);
}

// ln(1 + r) for |r| ≤ kLogReach, with the relative accuracy of r.
bool log1p_series(Ball& out, const Ball& r) {
  const double m = reach(r);
  if (!(m <= kLogReach)) return false;
  Ball q;
  if (!series(q, constants().log_series, kLogTerms, r, 1.0061, 1.013) || !multiply(out, q, r))
    return false;
  double tail = m;
  for (int i = 0; i < 4; ++i) tail = up(tail * tail);  // m^16
  add_to_radius(out, up(tail * 0.0629));
  return true;
}

// ln v for v > 0, its error in the radius.
bool log_of_value(Ball& out, Word v) {
  // v = m·2^e with m within [√½, √2).
  int e;
  const double f = std::frexp(v.hi, &e);
  if (f < 0.7071) --e;
  const Word m{std::ldexp(v.hi, -e), std::ldexp(v.lo, -e)};
  const int j = static_cast<int>(std::nearbyint((m.hi - 1) * 128));
  if (j < kFirstPoint || j > kLastPoint) return false;
  const double point = 1 + j / 128.0;
  // m − point exactly (Sterbenz: point/2 ≤ m.hi ≤ 2·point); 2⁻¹⁰⁷⁰ covers
  // a low part rounded when scaled.
  Ball r;
  if (!settle(r, quotient(two_sum(m.hi - point, m.lo), point), up(0x1p-1070 / point))) return false;
  const Constants& c = constants();
  Ball power, log_r, rest;
  exact(power, e);
  return log1p_series(log_r, r) && multiply(power, power, c.ln2) &&
         add(rest, power, c.logs[j - kFirstPoint]) && add(out, rest, log_r);
}

}  // namespace

bool ln5(Ball& out) { return copy(out, constants().ln5); }
bool pi2_6(Ball& out) { return copy(out, constants().pi2_6); }
const Ball& series_coefficient(const Ball&, int k) { return constants().dilog_series[k - 1]; }
int series_count(const Ball&) { return kDilogTerms; }

bool log_of_magnitude(Ball& out, const Ball& u) {
  const double low = down(magnitude_down(u) - u.r);
  if (!(low > 0)) return false;
  const double moved = up(u.r / low);
  const Word v = u.hi < 0 ? Word{-u.hi, -u.lo} : Word{u.hi, u.lo};
  if (!log_of_value(out, v)) return false;
  add_to_radius(out, moved);
  return true;
}

bool log1p(Ball& out, const Ball& u) {
  if (reach(u) <= kLogReach) return log1p_series(out, u);
  Ball one, sum;
  exact(one, 1);
  return add(sum, one, u) && compare(sum, 0) > 0 && log_of_magnitude(out, sum);
}

bool exp(Ball& out, double x) {
  if (!(std::fabs(x) <= 600)) return false;
  const double k = std::nearbyint(x * 1.4426950408889634);
  const Constants& c = constants();
  Ball X, K, k_ln2, r;
  exact(X, x);
  exact(K, k);
  if (!multiply(k_ln2, K, c.ln2) || !add(r, X, k_ln2, true) || !scale(r, -kExpHalvings))
    return false;
  const double m = reach(r);
  if (!(m <= kExpReach)) return false;
  if (!series(out, c.exp_series, kExpTerms, r, 1.0015, 1.0015)) return false;
  double tail = m;
  for (int i = 1; i < kExpTerms; ++i) tail = up(tail * m);  // m^11
  add_to_radius(out, up(tail * 2.6e-8));                     // 1.0015/11! < 2.6e-8
  for (int i = 0; i < kExpHalvings; ++i) {
    Ball square;
    if (!multiply(square, out, out)) return false;
    out = square;
  }
  return scale(out, static_cast<int>(k));
}

std::optional<double> nearest_double(const Ball& b) {
  const double m = std::fabs(b.hi);
  if (!(m >= kSmallest && m <= kLargest)) return std::nullopt;
  // The truth lies within lo ± r of hi; hi is its nearest double where that
  // stays strictly between the midpoints next to hi. The rooms are rounded
  // down: each is a sum of two doubles, within one rounding or exact.
  const double inf = std::numeric_limits<double>::infinity();
  const double half_above = (std::nextafter(b.hi, inf) - b.hi) / 2;
  const double half_below = (b.hi - std::nextafter(b.hi, -inf)) / 2;
  const double room_above = down(half_above - b.lo);
  const double room_below = down(half_below + b.lo);
  if (b.r < room_above && b.r < room_below) return b.hi;
  return std::nullopt;
}

}  // namespace table::word
