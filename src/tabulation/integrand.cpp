#include "tabulation/integrand.h"

#include "console/runtime_error.h"
#include "console/x87.h"

namespace tabulation {

using console::store_real;

double A = 0;

double F(double Z, double X, double A, int16_t& ERR) {
  double T = store_real(static_cast<long double>(Z) * A + X);
  if (T == 0) {
    ERR = 1;
    return 0;
  }
  ERR = 0;
  return store_real(x87::natural_log(Z) / T);
}

double INTEGRAL(double X, int16_t N, int16_t& ERR) {
  double H = store_real(4.0L / N);
  double SUM = 0;
  double Z = 1;
  for (int16_t I = 1; I <= N - 1; ++I) {
    // Nodes by repeated addition, each rounded as it is stored.
    Z = store_real(static_cast<long double>(Z) + H);
    SUM = store_real(static_cast<long double>(SUM) + F(Z, X, A, ERR));
    if (ERR == 1) return 0;  // no caller reads the value
  }
  // The lower limit first, then the upper one; ERR keeps the upper one's status.
  double lower = F(AN, X, A, ERR);
  double upper = F(BC, X, A, ERR);
  return store_real((static_cast<long double>(lower) + upper + 2.0L * SUM) *
                    (static_cast<long double>(H) / 2));
}

}  // namespace tabulation
