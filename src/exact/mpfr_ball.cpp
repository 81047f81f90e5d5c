#include "exact/mpfr_ball.h"

#include <memory>
#include <mutex>
#include <vector>

#include "exact/bernoulli.h"

namespace exact::mpfr {

namespace {

// K = (p + 8)/6 terms of the series at p bits.
int series_terms(mpfr_prec_t p) { return static_cast<int>((p + 8) / 6); }
static_assert(2 * ((kSeriesPrecision + 8) / 6) <= kLastBernoulli);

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

// The constants of the precisions asked for, each made once for the process
// and kept until it ends (a dozen at most: the ladder's), read by every
// thread and changed by none. Each thread keeps a pointer to the last it
// used, which serves every call of one precision without the lock. Nothing
// here is a thread_local object with a destructor: mingw-w64 runs those
// after the thread's storage is freed, and the thread ends in a fault.
std::mutex kept_constants_mutex;
std::vector<std::unique_ptr<Constants>> kept_constants;
thread_local const Constants* last_constants = nullptr;

const Constants& constants(mpfr_prec_t p) {
  if (last_constants != nullptr && last_constants->precision == p) return *last_constants;
  const std::lock_guard lock(kept_constants_mutex);
  for (const auto& c : kept_constants)
    if (c->precision == p) return *(last_constants = c.get());
  kept_constants.push_back(std::make_unique<Constants>(p));
  return *(last_constants = kept_constants.back().get());
}

// Re Li₂(−u) by mpfr_li2, for the precisions beyond the series. Its radius
// is r_u·max|ln|1 − s|/s| over the ball (the derivative's size): at most
// 2 ln 2 < 1.4 where |s| ≤ ½, and at most 2·|ln|1 − s|| elsewhere, |ln|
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

}  // namespace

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

bool exp(Ball& out, const Ball& x) {
  if (mpfr_cmp_d(x.v, -kExpLimit) < 0) {
    // 0 < e^x < 2^−1442695.
    mpfr_set_zero(out.v, 1);
    mpfr_set_ui_2exp(out.r, 1, -1000000, MPFR_RNDU);
    return true;
  }
  return rounded(out, mpfr_exp(out.v, x.v, MPFR_RNDN));
}

bool ln5(Ball& out) {
  const Constants& c = constants(mpfr_get_prec(out.v));
  return c.formed && copy(out, c.ln5);
}

bool pi2_6(Ball& out) {
  const Constants& c = constants(mpfr_get_prec(out.v));
  return c.formed && copy(out, c.pi2_6);
}

// None where the coefficients could not be formed.
int series_count(const Ball& b, double) {
  const Constants& c = constants(mpfr_get_prec(b.v));
  return c.formed ? static_cast<int>(c.b.size()) : 0;
}

const Ball& series_coefficient(const Ball& b, int k) {
  return *constants(mpfr_get_prec(b.v)).b[static_cast<size_t>(k - 1)];
}

bool dilog_by_library(Ball& out, const Ball& w) {
  Ball minus_w(mpfr_get_prec(w.v));
  return negate(minus_w, w) && dilog_of_negated_by_mpfr(out, minus_w);
}

std::optional<double> nearest_double(const Ball& b) {
  if (!mpfr_zero_p(b.r)) {
    if (mpfr_zero_p(b.v)) return std::nullopt;
    const mpfr_exp_t err = mpfr_get_exp(b.v) - mpfr_get_exp(b.r);  // r < 2^EXP(r)
    if (err <= 0 || !mpfr_can_round(b.v, err, MPFR_RNDN, MPFR_RNDZ, 54)) return std::nullopt;
  }
  return mpfr_get_d(b.v, MPFR_RNDN);
}

void release_thread_caches() {
  last_constants = nullptr;
  mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
}

}  // namespace exact::mpfr
