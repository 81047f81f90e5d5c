#include "table/reference.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_dilog.h>

#include <cfloat>
#include <cmath>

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
// The two forms lose accuracy in different places. Against a 30-digit
// quadrature, (H) is within a few units in the last place for −5 ≤ c ≤ 2 and
// degrades beyond (its terms grow as ln²|c| and cancel), (G) is within a few
// units for |c| > 2 and c < −5. Every argument then lies within [−5, 5], and
// a·S stays of the size of its terms, except where a principal value passes
// through 0 (near c = −3.87).
//
// What would cancel is formed without the cancellation: 1 + 5/c is
// (x + 5a)/x, 1 + c/5 is (x + 5a)/(5a), with x + 5a exact to the last bit of
// extended precision (5a is exact there), and the logarithms of values near 1
// go through log1p. Where |a/x| is below 2^−900, S is (5 ln 5 − 4)/x to the
// last bit (the next term is a/x times 3.4).

namespace {

const long double kLn5 = std::log(5.0L);

bool dilog(double w, long double& value) {
  gsl_sf_result result;
  if (gsl_sf_dilog_e(w, &result) != GSL_SUCCESS || !std::isfinite(result.val)) return false;
  value = result.val;
  return true;
}

// GSL reports a failure by calling its error handler, which by default
// aborts: the status codes are checked instead.
void library_errors_are_statuses() {
  static const bool off = (gsl_set_error_handler_off(), true);
  (void)off;
}

constexpr const char* kBeyondADouble = "beyond the range of a double";
constexpr const char* kLibraryFailed = "the dilogarithm failed";

}  // namespace

ExactIntegral exact_integral(double x, double a) {
  library_errors_are_statuses();
  ExactIntegral exact;
  if (!std::isfinite(x) || !std::isfinite(a)) {
    exact.problem = kBeyondADouble;
    return exact;
  }
  // The denominator at both ends, with their exact signs.
  const long double lower = static_cast<long double>(a) + x;
  const long double upper = 5.0L * a + x;
  if (a == 0 && x == 0) {
    exact.pole = Pole::kEverywhere;
    return exact;
  }
  if (upper == 0) {
    exact.pole = Pole::kAtUpper;
    return exact;
  }
  if (lower != 0 && (lower < 0) != (upper < 0)) exact.pole = Pole::kInside;

  long double S;
  const double c = a == 0 ? 0 : x / a;
  if (a == 0 || c > 2 || c < -5) {
    // (G), as (a·S)/(a/x)/x: the quotient stays near 5 ln 5 − 4 as a/x → 0.
    const double r = a / x;
    long double n_over_r;
    if (std::fabs(r) < 0x1p-900) {
      n_over_r = 5 * kLn5 - 4;
    } else {
      const long double ln_upper =
          5.0L * r > -0.5L ? std::log1p(5.0L * r) : std::log(std::fabs(upper / x));
      long double li_5, li_1;
      if (!dilog(-5 * r, li_5) || !dilog(-r, li_1)) {
        exact.problem = kLibraryFailed;
        return exact;
      }
      n_over_r = (kLn5 * ln_upper + li_5 - li_1) / r;
    }
    S = n_over_r / x;
  } else {
    // (H), as (a·S)/a.
    const long double ln_upper = c > -2.5 ? std::log1p(static_cast<long double>(c) / 5)
                                          : std::log(std::fabs(upper / (5.0L * a)));
    long double li_5, li_1;
    if (!dilog(-c / 5, li_5) || !dilog(-c, li_1)) {
      exact.problem = kLibraryFailed;
      return exact;
    }
    S = (kLn5 * kLn5 / 2 + kLn5 * ln_upper - li_5 + li_1) / a;
  }
  const double rounded = static_cast<double>(S);
  if (!std::isfinite(rounded)) {
    exact.problem = kBeyondADouble;
    return exact;
  }
  exact.formed = true;
  exact.S = rounded;
  exact.wide = S;
  return exact;
}

bool exact_y(double x, double a, const ExactIntegral& exact, double& y) {
  if (!exact.formed) return false;
  const long double wide = x * exact.wide + std::exp(static_cast<long double>(x)) + a;
  y = static_cast<double>(wide);
  return std::isfinite(y);
}

}  // namespace table
