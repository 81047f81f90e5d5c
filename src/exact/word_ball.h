// Balls of double-word numbers: the exact integral's first, cheap step.
//
// A value is a pair of doubles hi + lo with hi = RN(hi + lo) (about 106
// bits), and a radius r, a double, bounds its distance from the truth. The
// operations are the classic double-word algorithms, whose relative errors
// are proven at most 3u² + 13u³ (sum), 7u² (product) and 3.5u² (quotient by
// a double), u = 2⁻⁵³; every operation here counts kUnit = 16u² = 2⁻¹⁰²,
// and adds kRounding·|hi| = 2⁻¹⁰¹·|hi| ≥ kUnit·|exact result| to the radius.
// Radii are sums and products of non-negative doubles, each rounded to
// nearest and then stepped up to the next double, so each is at least the
// exact bound it stands for.
//
// Those bounds hold while no part underflows or overflows: every result must
// be 0 or lie within [2⁻⁹⁰⁰, 2⁹⁰⁰] in magnitude, or the operation fails and
// the caller goes to MPFR. Below that, a low part that is subnormal adds at
// most 2⁻¹⁰⁷⁴ to an operation, less than 2⁻¹⁷⁰ of its result, well within
// the room between the proven bounds and kUnit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace exact::word {

constexpr double kUnit = 0x1p-102;
constexpr double kRounding = 0x1p-101;
constexpr double kSmallest = 0x1p-900;
constexpr double kLargest = 0x1p900;

// The least double above x ≥ 0, and the greatest below x > 0 (0 for 0).
inline double up(double x) {
  if (x == 0) return std::numeric_limits<double>::denorm_min();
  if (!(x < std::numeric_limits<double>::infinity())) return x;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) + 1);
}
inline double down(double x) {
  if (!(x > 0)) return 0;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) - 1);
}

// A radius formula, a few sums and products of non-negative doubles, rounded
// to nearest (at most 16 roundings, each within u relatively or 2⁻¹⁰⁷⁵ where
// it underflows), made an upper bound of its exact value.
inline double bound(double x) { return x * (1 + 0x1p-48) + 0x1p-1000; }

struct Word {
  double hi, lo;
};

// a + b exactly, as s + t.
inline Word two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}
// The same, for |a| ≥ |b| (or a = 0).
inline Word fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}
// a·b exactly (Dekker's product with Veltkamp's splitting: no fused
// multiply-add on the machines we build for).
inline Word two_product(double a, double b) {
  constexpr double kSplitter = 0x1p27 + 1;
  const double p = a * b;
  const double ca = kSplitter * a, a_hi = ca - (ca - a), a_lo = a - a_hi;
  const double cb = kSplitter * b, b_hi = cb - (cb - b), b_lo = b - b_hi;
  return {p, ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo};
}

inline Word sum(Word x, Word y) {
  const Word s = two_sum(x.hi, y.hi), t = two_sum(x.lo, y.lo);
  const Word v = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(v.hi, t.lo + v.lo);
}

inline Word product(Word x, Word y) {
  const Word c = two_product(x.hi, y.hi);
  const double cross = x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(c.hi, c.lo + cross);
}

inline Word quotient(Word x, double y) {
  const double q = x.hi / y;
  const Word p = two_product(q, y);
  const double remainder = ((x.hi - p.hi) - p.lo) + x.lo;
  return fast_two_sum(q, remainder / y);
}

struct Precision {};

struct Ball {
  explicit Ball(Precision = {}) {}
  double hi = 0, lo = 0;  // the value
  double r = 0;           // |truth − value| ≤ r
};

inline Precision precision(const Ball&) { return {}; }

// |value| rounded up, and down.
inline double magnitude_up(const Ball& b) { return up(std::fabs(b.hi) + std::fabs(b.lo)); }
inline double magnitude_up(Word w) { return up(std::fabs(w.hi) + std::fabs(w.lo)); }
inline double magnitude_down(const Ball& b) { return down(std::fabs(b.hi) - std::fabs(b.lo)); }
// An upper bound of |truth|.
inline double reach(const Ball& b) { return up(magnitude_up(b) + b.r); }

// Takes the operation's value and radius (a formula for bound()); false
// where its bounds may fail.
inline bool settle(Ball& z, Word w, double propagated) {
  z.hi = w.hi;
  z.lo = w.lo;
  const double m = std::fabs(w.hi);
  z.r = bound(propagated + kRounding * m);
  return (m == 0 || (m >= kSmallest && m <= kLargest)) && z.r <= kLargest;
}

// The same, where the operation's own error is in the radius already.
inline bool settle_exactly(Ball& z, Word w, double r) {
  z.hi = w.hi;
  z.lo = w.lo;
  z.r = r;
  const double m = std::fabs(w.hi);
  return (m == 0 || (m >= kSmallest && m <= kLargest)) && z.r <= kLargest;
}

inline void set_exact(Ball& b, double d) {
  b.hi = d;
  b.lo = 0;
  b.r = 0;
}

inline bool copy(Ball& out, const Ball& u) {
  out = u;
  return true;
}

inline bool negate(Ball& out, const Ball& u) {
  out.hi = -u.hi;
  out.lo = -u.lo;
  out.r = u.r;
  return true;
}

inline bool add(Ball& out, const Ball& u, const Ball& v, bool subtract = false) {
  const Word w = subtract ? Word{-v.hi, -v.lo} : Word{v.hi, v.lo};
  return settle(out, sum({u.hi, u.lo}, w), u.r + v.r);
}

inline bool multiply(Ball& out, const Ball& u, const Ball& v) {
  const double u_size = std::fabs(u.hi) + std::fabs(u.lo),
               v_size = std::fabs(v.hi) + std::fabs(v.lo);
  const double moved = (u_size * v.r + v_size * u.r) + u.r * v.r;
  return settle(out, product({u.hi, u.lo}, {v.hi, v.lo}), moved);
}

// u / d for d's ball clear of 0. The value: by a double d, the classic
// quotient; by a double-word d (5a is one), q1 = u.hi/d.hi, then the
// remainder R = u − q1·d as a ball of the values and q2 = R.hi/d.hi, with
// û/d̂ = q1 + R_true/d̂ and |R̂/d̂ − q2| ≤ 3.125u·|q2| (q2 leaves out R's and
// d's low parts, u each relatively, and rounds once). The radii then move
// the quotient by at most (r_u + |û/d̂|·r_d)/(|d̂| − r_d).
inline bool divide(Ball& out, const Ball& u, const Ball& d) {
  const double low = down(magnitude_down(d) - d.r);
  if (!(low > 0)) return false;
  Word w;
  double value_error;
  if (d.lo == 0) {
    w = quotient({u.hi, u.lo}, d.hi);
    value_error = up(kRounding * std::fabs(w.hi));
  } else {
    Ball u_value, d_value, q1, q1_d, rest;
    u_value.hi = u.hi;
    u_value.lo = u.lo;
    d_value.hi = d.hi;
    d_value.lo = d.lo;
    set_exact(q1, u.hi / d.hi);
    if (!multiply(q1_d, q1, d_value) || !add(rest, u_value, q1_d, true)) return false;
    const double q2 = rest.hi / d.hi;
    w = fast_two_sum(q1.hi, q2);
    value_error = up(up(rest.r / down(magnitude_down(d_value))) + up(0x1.9p-52 * std::fabs(q2)));
  }
  const double quotient_up = up(magnitude_up({w.hi, w.lo}) + value_error);
  const double moved = up(up(u.r + up(quotient_up * d.r)) / low);
  return settle_exactly(out, w, up(value_error + moved));
}

// u·k for a small whole k; exact where u is a double.
inline bool times(Ball& out, const Ball& u, unsigned long k) {
  Ball factor;
  set_exact(factor, static_cast<double>(k));
  if (u.r != 0 || u.lo != 0) return multiply(out, u, factor);
  const Word w = two_product(u.hi, factor.hi);
  out.hi = w.hi;
  out.lo = w.lo;
  out.r = 0;
  const double m = std::fabs(w.hi);
  return m == 0 || (m >= kSmallest && m <= kLargest);
}

// u·2^e, exactly but for a subnormal low part.
inline bool scale(Ball& b, int e) {
  const double f = std::ldexp(1.0, e);
  const bool tiny_low = b.lo != 0 && std::fabs(b.lo) < 0x1p-1000;
  b.hi *= f;
  b.lo *= f;
  b.r = up(b.r * f);
  if (tiny_low) b.r = up(b.r + 0x1p-1074);
  const double m = std::fabs(b.hi);
  return m == 0 || (m >= kSmallest && m <= kLargest);
}

inline double radius(const Ball& b) { return b.r; }

inline bool is_exact_zero(const Ball& b) { return b.hi == 0 && b.lo == 0 && b.r == 0; }

// The sign of value − d.
inline int compare(const Ball& b, double d) {
  if (b.hi != d) return b.hi < d ? -1 : 1;
  return (b.lo > 0) - (b.lo < 0);
}

// The value alone, for series: h·t + c.
inline void fused(Ball& h, const Ball& t, const Ball& c) {
  const Word w = sum(product({h.hi, h.lo}, {t.hi, t.lo}), {c.hi, c.lo});
  h.hi = w.hi;
  h.lo = w.lo;
}
inline void set_value(Ball& h, const Ball& c) {
  h.hi = c.hi;
  h.lo = c.lo;
}
inline void set_radius(Ball& h, double r) { h.r = r; }
inline void add_to_radius(Ball& h, double r) { h.r = up(h.r + r); }
inline double unit(const Ball&) { return kUnit; }

// The constants, made once with MPFR.
bool ln5(Ball& out);
bool pi2_6(Ball& out);
constexpr bool series_serves(const Ball&) { return true; }
inline bool dilog_by_library(Ball&, const Ball&) { return false; }
// b_k = B_2k/(2k + 1)! of the dilogarithm's series, k = 1 … count.
const Ball& series_coefficient(const Ball&, int k);
// As many as leave the terms after them below 2⁻¹¹² of |u| for |u| ≤ reach.
int series_count(const Ball&, double reach);

// ln|u| and ln(1 + u).
bool log_of_magnitude(Ball& out, const Ball& u);
bool log1p(Ball& out, const Ball& u);
// e^x for |x| ≤ 600.
bool exp(Ball& out, double x);

// The double nearest the truth, when the ball settles it.
std::optional<double> nearest_double(const Ball& b);

}  // namespace exact::word
