// Balls of MPFR numbers at a working precision: the exact integral's
// arithmetic wherever the double-word balls of word_ball.h leave a doubt.
//
// A ball is a value at the working precision p and a radius, kept in a few
// bits rounded up, that bounds its distance from the truth. Every operation
// adds to the radius what it can move its result:
//   - its own rounding, at most half an ulp of the result (nothing when
//     MPFR reports it exact), MPFR's functions being correctly rounded;
//   - what its inputs' radii move the exact result, by the mean value
//     theorem over the ball: for a sum the sum of the radii, for a product
//     |u|·r_v + |v|·r_u + r_u·r_v, for a quotient by an exact d r_u/|d|,
//     for ln|u| r_u/(|u| − r_u), for log1p(u) r_u/(|1 + u| − r_u).
// An operation whose ball reaches a singularity (0 for ln) has no bound and
// fails: the caller raises the precision. The dilogarithm has bounds of its
// own (closed_form.h, and mpfr_li2's beyond the series).
//
// A value is rounded when the ball lies within one rounding interval of the
// double: mpfr_can_round with the radius below 2^(EXP − err), towards 54
// bits, which settles rounding to nearest at 53 bits and at the fewer bits of
// a subnormal.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstddef>
#include <optional>

namespace exact::mpfr {

constexpr mpfr_prec_t kRadiusBits = 32;
// The precisions whose numbers live in the ball itself, with no allocation:
// that of the series, which every ordinary row stays within.
constexpr mpfr_prec_t kInlineBits = 320;
constexpr size_t kInlineLimbs = (kInlineBits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
// The dilogarithm's series serves up to this precision, where mpfr_li2
// costs twice to eight times as much at 128 bits (19 µs a call); beyond,
// mpfr_li2 serves.
constexpr mpfr_prec_t kSeriesPrecision = 320;
// Beyond ±10⁶ e^x is below 2^−1442695 or above 2^1442695.
constexpr double kExpLimit = 1e6;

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

inline mpfr_prec_t precision(const Ball& b) { return mpfr_get_prec(b.v); }

// Adds half an ulp of the result to its radius when the operation rounded.
inline bool rounded(Ball& b, int ternary) {
  if (ternary == 0) return true;
  if (mpfr_zero_p(b.v) || !mpfr_number_p(b.v)) return false;
  Bound half_ulp;
  mpfr_set_ui_2exp(half_ulp.n, 1, mpfr_get_exp(b.v) - mpfr_get_prec(b.v) - 1, MPFR_RNDU);
  mpfr_add(b.r, b.r, half_ulp.n, MPFR_RNDU);
  return true;
}

inline void set_exact(Ball& b, double d) {
  mpfr_set_d(b.v, d, MPFR_RNDN);  // exact: the precision holds 53 bits
  mpfr_set_zero(b.r, 1);
}

// |u| rounded up, or down.
inline void magnitude(Bound& m, const Ball& u, mpfr_rnd_t direction) {
  mpfr_abs(m.n, u.v, direction);
}

inline bool copy(Ball& out, const Ball& u) {
  mpfr_set(out.r, u.r, MPFR_RNDU);
  return rounded(out, mpfr_set(out.v, u.v, MPFR_RNDN));
}

inline bool negate(Ball& out, const Ball& u) {
  mpfr_set(out.r, u.r, MPFR_RNDU);
  return rounded(out, mpfr_neg(out.v, u.v, MPFR_RNDN));
}

inline bool add(Ball& out, const Ball& u, const Ball& v, bool subtract = false) {
  mpfr_add(out.r, u.r, v.r, MPFR_RNDU);
  return rounded(
      out, subtract ? mpfr_sub(out.v, u.v, v.v, MPFR_RNDN) : mpfr_add(out.v, u.v, v.v, MPFR_RNDN));
}

inline bool multiply(Ball& out, const Ball& u, const Ball& v) {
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
inline bool divide(Ball& out, const Ball& u, const Ball& d) {
  Bound md;
  magnitude(md, d, MPFR_RNDD);
  mpfr_div(out.r, u.r, md.n, MPFR_RNDU);
  return rounded(out, mpfr_div(out.v, u.v, d.v, MPFR_RNDN));
}

// u·k for a small whole k.
inline bool times(Ball& out, const Ball& u, unsigned long k) {
  mpfr_mul_ui(out.r, u.r, k, MPFR_RNDU);
  return rounded(out, mpfr_mul_ui(out.v, u.v, k, MPFR_RNDN));
}

// b·2^e, exactly.
inline bool scale(Ball& b, int e) {
  mpfr_mul_2si(b.v, b.v, e, MPFR_RNDN);
  mpfr_mul_2si(b.r, b.r, e, MPFR_RNDU);
  return true;
}

inline int compare(const Ball& b, double d) { return mpfr_cmp_d(b.v, d); }

inline bool is_exact_zero(const Ball& b) { return mpfr_zero_p(b.v) && mpfr_zero_p(b.r); }

inline double radius(const Ball& b) { return mpfr_get_d(b.r, MPFR_RNDU); }

// An upper bound of |truth|.
inline double reach(const Ball& b) {
  Bound m;
  magnitude(m, b, MPFR_RNDU);
  mpfr_add(m.n, m.n, b.r, MPFR_RNDU);
  return mpfr_get_d(m.n, MPFR_RNDU);
}

// The value alone, for series.
inline void set_value(Ball& h, const Ball& c) { mpfr_set(h.v, c.v, MPFR_RNDN); }
inline void fused(Ball& h, const Ball& t, const Ball& c) {
  mpfr_fma(h.v, h.v, t.v, c.v, MPFR_RNDN);
}
inline void set_radius(Ball& h, double r) { mpfr_set_d(h.r, r, MPFR_RNDU); }
inline void add_to_radius(Ball& h, double r) { mpfr_add_d(h.r, h.r, r, MPFR_RNDU); }
inline double unit(const Ball& b) { return std::ldexp(1.0, static_cast<int>(-mpfr_get_prec(b.v))); }

// ln|u| and ln(1 + u).
bool log_of_magnitude(Ball& out, const Ball& u);
bool log1p(Ball& out, const Ball& u);

// e^x for an exact x ≤ kExpLimit; below −kExpLimit 0 with a radius of
// 2^−1000000.
bool exp(Ball& out, const Ball& x);

// The constants at the ball's precision, made once for it on each thread;
// false where they could not be formed.
bool ln5(Ball& out);
bool pi2_6(Ball& out);

// The dilogarithm's series up to kSeriesPrecision: as many of its
// coefficients b_k = B_2k/(2k + 1)!, k = 1 … count, as leave the terms after
// them below 2^−p of |u| (K = (p + 8)/6: the bound is in closed_form.h);
// beyond, Re Li₂(w) by mpfr_li2.
inline bool series_serves(const Ball& b) { return mpfr_get_prec(b.v) <= kSeriesPrecision; }
int series_count(const Ball& b, double reach);
const Ball& series_coefficient(const Ball& b, int k);
bool dilog_by_library(Ball& out, const Ball& w);

// The double nearest the truth, when the ball settles it.
std::optional<double> nearest_double(const Ball& b);

// Frees what this thread keeps: MPFR's own caches. The constants of each
// precision are the process's, kept until it ends.
void release_thread_caches();

}  // namespace exact::mpfr
