#include "tabulation/refinement.h"

#include "tabulation/integrand.h"

namespace tabulation {

namespace {
constexpr int16_t kCeiling = 499;
}

void COUNT(double X, double EPS, int16_t& N, int16_t& ERR) {
  double I1 = INTEGRAL(X, 1, ERR);
  if (ERR == 1) return;
  int16_t N1 = 2;
  for (;; ++N1) {
    double I2 = INTEGRAL(X, N1, ERR);
    if (ERR == 1) break;
    // The difference stays extended; only the two approximations are doubles.
    long double difference = static_cast<long double>(I1) - I2;
    if ((difference < 0 ? -difference : difference) <= EPS) break;
    I1 = I2;
    if (N1 == kCeiling) break;
  }
  N = N1;
}

}  // namespace tabulation
