// The table's abscissas: the step between rows and the sum that moves x on
// to the next row. The driver, the rows made ahead of it and the table
// command's rows all form them here, so that a row made ahead stands at the
// abscissa the driver reaches.
#pragma once

#include <cmath>
#include <cstdint>

#include "console/runtime_error.h"

namespace tabulation {

// (XK − XN)/(NI − 1): the difference and the quotient in extended
// precision, stored as a double with the overflow check. A single row never
// uses the step, so one row gets 0 rather than a division by zero. Inlined,
// as the checked store is: an overflow is reported in the caller's frame.
[[gnu::always_inline]] inline double step(double XN, double XK, int16_t NI) {
  return NI == 1 ? 0 : console::store_real((static_cast<long double>(XK) - XN) / (NI - 1));
}

// X + DX in extended precision: the next row's abscissa before it is
// stored. The abscissas accumulate by repeated addition, each sum rounded.
[[gnu::always_inline]] inline long double abscissa_sum(double X, double DX) {
  return static_cast<long double>(X) + DX;
}

// The next row's abscissa, stored with the overflow check.
[[gnu::always_inline]] inline double next_abscissa(double X, double DX) {
  return console::store_real(abscissa_sum(X, DX));
}

// The same abscissa for a row claimed ahead, without the check: false, and
// x as it was, past the range of a double, where the driver meets the
// overflow itself.
inline bool advance_abscissa(double& x, double DX) {
  const double next = static_cast<double>(abscissa_sum(x, DX));
  if (!std::isfinite(next)) return false;
  x = next;
  return true;
}

}  // namespace tabulation
