// The exact integral's closed form over a ball arithmetic: MPFR's at a
// working precision, or double-words for the first, cheap step. A ball type
// B brings, found by its namespace: B(precision), precision(b), set_exact, copy,
// negate, add, multiply, divide (by an exact ball), times, scale, compare,
// is_exact_zero, reach, radius, log_of_magnitude, log1p, ln5, pi2_6, the
// series' coefficients and value-only steps, and the dilogarithm of a
// library where the series does not serve.
//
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
#pragma once

#include "exact/word_ball.h"

namespace exact {

// An upward-rounded bound in doubles.
using word::up;

// The dilogarithm by its series in u = −ln(1 − w),
//
//   Li₂(w) = u − u²/4 + Σ_{k≥1} b_k u^(2k+1),   b_k = B_2k/(2k + 1)!,
//
// which converges for |u| < 2π; after the reductions below |u| ≤ ln 2 + ε
// < 0.7. Since |B_2k| = 2 (2k)! ζ(2k)/(2π)^2k and ζ(2k) ≤ π²/6,
// |b_k u^(2k+1)| ≤ 1.1 |u| m^2k with m = |u|/(2π) < 0.112, and the terms
// after the K-th sum to at most 1.2 |u| m^(2K+2).
template <class B>
bool dilog_series(B& out, const B& u) {
  const auto p = precision(out);
  const double m = reach(u);
  const int K = series_count(out, m);
  if (K == 0 || !(m <= 0.7)) return false;
  B t(p), h(p), next(p), u2(p), sum(p);
  if (!multiply(t, u, u) || !(reach(t) <= 0.5)) return false;
  // Q = Σ_{k=1..K} b_k t^(k−1) by Horner's rule on the values alone, its
  // error bounded as a whole: with |b_k| ≤ 1.1/(4π²)^k and |t| ≤ ½,
  // Σ |b_k| |t|^(k−1) ≤ 0.0283 and Σ (k − 1) |b_k| |t|^(k−2) ≤ 0.00075, so
  // the roundings (at most γ_2K of the first sum, each step within the
  // arithmetic's unit), the coefficients' own (within a unit each) and t's
  // radius move Q by at most (2K + 2)·unit·1.02·0.0283 + r_t·0.00075.
  set_value(h, series_coefficient(out, K));
  for (int k = K - 1; k >= 1; --k) fused(h, t, series_coefficient(out, k));
  set_radius(h, up(up(up(up((2 * K + 2) * unit(out)) * 1.02) * 0.0283) + up(radius(t) * 0.00075)));
  // Q·t·u + u − u²/4.
  if (!multiply(next, h, t) || !multiply(sum, next, u) || !add(next, sum, u) || !copy(u2, t) ||
      !scale(u2, -2) || !add(out, next, u2, true))
    return false;
  // The terms left out: 1.2 |u| m^(2K+2), m = |u|/(2π) and 2π > 6.28.
  const double ratio = up(m / 6.28);
  double tail = up(m * 1.2);
  for (int i = 0; i < 2 * K + 2; ++i) tail = up(tail * ratio);
  add_to_radius(out, tail);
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
template <class B>
bool dilog(B& out, const B& w, const B& l1, const B* lw_given) {
  if (!series_serves(out)) return dilog_by_library(out, w);
  const auto p = precision(out);
  if (is_exact_zero(w)) {
    set_exact(out, 0);
    return true;
  }
  B u(p), series(p), t(p), t2(p), t3(p), own_lw(p), pi(p);
  if (!pi2_6(pi)) return false;
  if (compare(w, -1) >= 0 && compare(w, 0.5) <= 0) return negate(u, l1) && dilog_series(out, u);
  if (lw_given == nullptr && !log_of_magnitude(own_lw, w)) return false;
  const B& lw = lw_given != nullptr ? *lw_given : own_lw;
  // ½ ln² |w|.
  auto half_square = [&](B& half, const B& l) { return multiply(half, l, l) && scale(half, -1); };
  if (compare(w, -1) < 0) {
    // −π²/6 − ½ ln²(−w) − Li₂(1/w), u = ln|w| − ln|1 − w|.
    return add(u, lw, l1, true) && dilog_series(series, u) && half_square(t2, lw) &&
           add(t, pi, t2) && add(t2, t, series) && negate(out, t2);
  }
  if (compare(w, 1) < 0) {
    // π²/6 − ln w · ln(1 − w) − Li₂(1 − w), u = −ln w.
    return negate(u, lw) && dilog_series(series, u) && multiply(t, lw, l1) &&
           add(t2, pi, t, true) && add(out, t2, series, true);
  }
  if (compare(w, 2) <= 0) {
    // π²/6 − ln w · ln(w − 1) + ½ ln² w + Li₂(1 − 1/w), u = ln w.
    return copy(u, lw) && dilog_series(series, u) && multiply(t, lw, l1) && add(t2, pi, t, true) &&
           half_square(t, lw) && add(t3, t2, t) && add(out, t3, series);
  }
  // π²/3 − ½ ln² w − Li₂(1/w), u = ln w − ln(w − 1).
  return add(u, lw, l1, true) && dilog_series(series, u) && half_square(t2, lw) && add(t, pi, pi) &&
         add(t3, t, t2, true) && add(out, t3, series, true);
}

// ln|1 + n/d| for exact n and d, from the quotient q = n/d: log1p(q) where
// 1 + q is far from 0, else ln|(d + n)/d| from the sum, which keeps the
// digits a pole close to the interval leaves.
template <class B>
bool log_of_one_plus(B& out, const B& n, const B& d, const B& q) {
  if (compare(q, -0.5) > 0) return log1p(out, q);
  B sum(precision(out)), ratio(precision(out));
  return add(sum, d, n) && divide(ratio, sum, d) && log_of_magnitude(out, ratio);
}

// S for a·z + x, at the ball's precision; false where a bound fails.
template <class B>
bool evaluate_S(B& S, double x, double a) {
  const auto p = precision(S);
  const B* none = nullptr;
  B X(p), A(p), five_a(p), L(p), w1(p), w5(p), m1(p), m5(p), l1(p), l5(p), lw(p), lw5(p), t(p),
      q(p), terms(p), li5(p), li1(p);
  set_exact(X, x);
  set_exact(A, a);
  if (!ln5(L)) return false;
  if (a == 0) {
    // (5 ln 5 − 4)/x.
    B four(p);
    set_exact(four, 4);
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
        !multiply(t, L, L) || !scale(t, -1))
      return false;
    const bool with_lw = c > 1 || c < -0.5;
    if (with_lw && !(log_of_magnitude(lw, w1) && add(lw5, lw, L, true))) return false;
    return multiply(q, L, l5) && add(terms, t, q) && dilog(li5, m5, l5, with_lw ? &lw5 : none) &&
           (at_one ? pi2_6(li1) : dilog(li1, m1, l1, with_lw ? &lw : none)) &&
           add(t, terms, li5, true) && add(terms, t, li1) && divide(S, terms, A);
  }
  // (G): ln 5 · ln|1 + 5/c| + Re Li₂(−5/c) − Re Li₂(−1/c), with 1/c = a/x;
  // the dilogarithms' ln|1 − w| are ln|1 + 5/c| and ln|1 + 1/c|.
  if (!divide(w1, A, X) || !divide(w5, five_a, X) || !negate(m1, w1) || !negate(m5, w5) ||
      !log_of_one_plus(l5, five_a, X, w5) || !log_of_one_plus(l1, A, X, w1))
    return false;
  return multiply(terms, L, l5) && dilog(li5, m5, l5, none) && dilog(li1, m1, l1, none) &&
         add(t, terms, li5) && add(terms, t, li1, true) && divide(S, terms, A);
}

}  // namespace exact
