#include "exact/word_ball.h"

#include <mpfr.h>

#include <cmath>

#include "exact/bernoulli.h"
#include "exact/big_number_memory.h"

namespace exact::word {

namespace {

// ln(1 + r) = 2·atanh(s), s = r/(2 + r), = 2s·Q(s²) with
// Q(t) = Σ_{k=0}^{n−1} t^k/(2k + 1). After the table below |r| ≤ 0.00557, so
// |s| ≤ 0.0028 and t ≤ 7.9e-6: Σ t^k/(2k + 1) ≤ 1/(1 − t) < 1.00001 bounds
// the sum, Σ k·t^(k−1)/(2k + 1) ≤ 1/3 + t/(1 − t)² < 0.34 its derivative, and
// the terms left out are at most 2|s|·t^n/((2n + 1)(1 − t)): with n = 7
// less than 2⁻¹¹⁹ of |s|.
constexpr int kLogTerms = 7;
constexpr double kLogReach = 0.0028;
// The table's points 1 + j/128, j = kFirstPoint … kLastPoint, cover
// [√½, √2] to within 1/256.
constexpr int kFirstPoint = -38, kLastPoint = 54;
// e^x = 2^k · 2^(j/64) · e^r, r = x − (64k + j)·ln 2/64, |r| ≤ ln 2/128 +
// ε < 0.0055: e^r = Σ_{i=0}^{n} r^i/i!, with Σ m^i/i! ≤ e^m < 1.0056 bounding
// the sum and its derivative, and the terms left out below
// m^(n+1)/(n + 1)!·1.0056, with n = 11 less than 2⁻¹²⁰.
constexpr int kExpTerms = 12;
constexpr double kExpReach = 0.0055;
constexpr int kExpPoints = 64;
// The dilogarithm's series: at most 18 terms, which leave less than 2⁻¹¹⁴
// of |u| for |u| ≤ 0.7.
constexpr int kDilogTerms = 18;

struct Constants {
  Ball ln2, ln2_64, ln5, pi2_6;
  Ball logs[kLastPoint - kFirstPoint + 1];  // ln(1 + j/128)
  Ball log_series[kLogTerms];               // 1/(2k + 1), k = 0 … n − 1
  Ball exp_series[kExpTerms];               // 1/i!, i = 0 … n
  Ball exp_points[kExpPoints];              // 2^(j/64)
  Ball dilog_series[kDilogTerms];           // b_k, k = 1 … K
  // The greatest |u| for which K terms leave less than 2⁻¹¹² of it, near
  // enough: only the choice of K rests on it, the tail is bounded anew.
  double dilog_reach[kDilogTerms + 1];
};

constexpr mpfr_prec_t kConstantBits = 128;

// The double-word nearest v within 2⁻¹⁰⁶|v|, and MPFR's own roundings at 128
// bits (two at most): 2⁻¹⁰⁴|hi| bounds both.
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
  take_big_number_memory_from_operator_new();
  Constants c;
  mpfr_t v, t;
  mpfr_inits2(kConstantBits, v, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_log2(v, MPFR_RNDN);
  take(c.ln2, v);
  mpfr_div_ui(v, v, kExpPoints, MPFR_RNDN);
  take(c.ln2_64, v);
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
  for (int k = 0; k < kLogTerms; ++k) {
    mpfr_set_ui(v, 1, MPFR_RNDN);
    mpfr_div_ui(v, v, static_cast<unsigned long>(2 * k + 1), MPFR_RNDN);
    take(c.log_series[k], v);
  }
  for (int j = 0; j < kExpPoints; ++j) {
    mpfr_set_ui(v, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(v, v, kExpPoints, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    take(c.exp_points[j], v);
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
  for (int K = 1; K <= kDilogTerms; ++K)
    c.dilog_reach[K] = 6.28 * std::pow(0x1p-112 / 1.2, 1.0 / (2 * K + 2));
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

// ln(1 + 2n/h) = 2·atanh(s), s = n/(h + n), for |s| ≤ kLogReach, with the
// relative accuracy of n.
bool log_of_ratio(Ball& out, const Ball& n, const Ball& h) {
  Ball denominator, s, t, q;
  if (!add(denominator, h, n) || !divide(s, n, denominator)) return false;
  const double s_reach = reach(s);
  if (!(s_reach <= kLogReach) || !multiply(t, s, s)) return false;
  if (!series(q, constants().log_series, kLogTerms, t, 1.00001, 0.34) || !multiply(out, q, s) ||
      !scale(out, 1))
    return false;
  const double t_reach = reach(t);
  double tail = up(s_reach * 0.134);  // 2/(2n + 1)/(1 − t), n = 7
  for (int i = 0; i < kLogTerms; ++i) tail = up(tail * t_reach);
  add_to_radius(out, tail);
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
  // d = m − point exactly (Sterbenz: point/2 ≤ m.hi ≤ 2·point); 2⁻¹⁰⁷⁰
  // covers a low part rounded when scaled. ln m = ln point + ln(1 + r),
  // r = d/point.
  Ball d, twice, log_r;
  if (!settle_exactly(d, two_sum(m.hi - point, m.lo), 0x1p-1070)) return false;
  set_exact(twice, 2 * point);
  if (!log_of_ratio(log_r, d, twice)) return false;
  const Constants& c = constants();
  Ball power, rest;
  set_exact(power, e);
  return multiply(power, power, c.ln2) && add(rest, power, c.logs[j - kFirstPoint]) &&
         add(out, rest, log_r);
}

}  // namespace

bool ln5(Ball& out) { return copy(out, constants().ln5); }
bool pi2_6(Ball& out) { return copy(out, constants().pi2_6); }
const Ball& series_coefficient(const Ball&, int k) { return constants().dilog_series[k - 1]; }
int series_count(const Ball&, double reach) {
  const Constants& c = constants();
  int K = 1;
  while (K < kDilogTerms && !(reach <= c.dilog_reach[K])) ++K;
  return K;
}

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
  Ball one, sum;
  set_exact(one, 1);
  if (reach(u) <= 0.0055) {
    Ball two;
    set_exact(two, 2);
    return log_of_ratio(out, u, two);
  }
  return add(sum, one, u) && compare(sum, 0) > 0 && log_of_magnitude(out, sum);
}

bool exp(Ball& out, double x) {
  if (!(std::fabs(x) <= 600)) return false;
  const double n = std::nearbyint(x * (kExpPoints / 0.6931471805599453));
  const double k = std::floor(n / kExpPoints);
  const int j = static_cast<int>(n - k * kExpPoints);
  const Constants& c = constants();
  Ball X, N, n_ln2, r, sum;
  set_exact(X, x);
  set_exact(N, n);
  if (!multiply(n_ln2, N, c.ln2_64) || !add(r, X, n_ln2, true)) return false;
  const double m = reach(r);
  if (!(m <= kExpReach) || !series(sum, c.exp_series, kExpTerms, r, 1.0056, 1.0056)) return false;
  double tail = 2.1e-9;  // 1.0056/12!
  for (int i = 0; i < kExpTerms; ++i) tail = up(tail * m);
  add_to_radius(sum, tail);
  return multiply(out, sum, c.exp_points[j]) && scale(out, static_cast<int>(k));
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

}  // namespace exact::word
