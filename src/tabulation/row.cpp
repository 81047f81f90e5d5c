#include "tabulation/row.h"

#include <cmath>

#include "base/x87.h"
#include "console/runtime_error.h"

namespace tabulation {

using console::store_real;

// Kept out of line, like the other functions of the tabulation, so that a
// report names its frame.
[[gnu::noinline]] double Y(double X, double S, double A, [[maybe_unused]] int16_t& ERR) {
  // e^X as a power of two: t = X·log2 e = n + f with n rounded downward.
  long double t = X * x87::log2_e();
  long double n = floorl(t);
  long double f = t - n;
  long double exponential = x87::scale(x87::exp2_minus_one(f) + 1, n);
  return store_real(static_cast<long double>(X) * S + exponential + A);
}

}  // namespace tabulation
