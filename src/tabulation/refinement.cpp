#include "tabulation/refinement.h"

#include <algorithm>

#include "tabulation/integrand.h"

namespace tabulation {

namespace {
// The passes begin at 2, 6, 10, …: the watch is looked at as one begins.
static_assert((kDearCount - 2) % kIntegralsAhead == 0);
}  // namespace

thread_local DearRowWatch dear_row_watch;

void COUNT(double X, double EPS, int16_t& N, int16_t& ERR, double& S) {
  double I1 = INTEGRAL(X, 1, ERR);
  if (ERR == 1) return;
  // The integrals of the next few counts are formed in one pass, which keeps
  // the divider busy; the ones past the stop are wasted. A pass that meets a
  // zero denominator or an overflow leaves its counts to INTEGRAL one by one,
  // which meets it just where it always has.
  double ahead[kIntegralsAhead];
  bool formed = false;
  int passed = 0, used = 0;
  int16_t N1 = 2;
  double I2;
  for (;; ++N1) {
    if (used == passed) {
      if (N1 == kDearCount && dear_row_watch.watch != nullptr) {
        DearRowWatch watch = dear_row_watch;
        dear_row_watch = {};
        watch.watch(watch.context);
      }
      passed = std::min<int>(kIntegralsAhead, kCeiling - N1 + 1);
      formed = integrals_ahead(X, N1, passed, ahead);
      used = 0;
    }
    I2 = formed ? ahead[used] : INTEGRAL(X, N1, ERR);
    ++used;
    if (ERR == 1) break;
    // The difference stays extended; only the two approximations are doubles.
    long double difference = static_cast<long double>(I1) - I2;
    if ((difference < 0 ? -difference : difference) <= EPS) break;
    I1 = I2;
    if (N1 == kCeiling) break;
  }
  N = N1;
  if (ERR == 0) S = I2;
}

void COUNT(double X, double EPS, int16_t& N, int16_t& ERR) {
  double S;
  COUNT(X, EPS, N, ERR, S);
}

}  // namespace tabulation
