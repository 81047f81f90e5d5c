// One row of the table: the partition count the refinement stops at, the
// integral there, and y. The driver and the workers both compute rows with
// compute_row, so a row computed ahead equals the row computed in place.
#pragma once

#include <cstdint>

#include "tabulation/integrand.h"
#include "tabulation/refinement.h"

namespace tabulation {

struct RowValue {
  int16_t N = 0;    // the partition the refinement stopped at
  int16_t ERR = 0;  // 1: a zero denominator, the row is a discontinuity
  double S = 0;
  double value = 0;  // Y at the row's abscissa, when ERR = 0
};

// X·S + e^X + A, rounded once. ERR is neither read nor written.
double Y(double X, double S, double A, int16_t& ERR);

// Inlined into its callers: an overflow in Y then reports Y's return into
// the driver, as a row written in place always has.
[[gnu::always_inline]] inline RowValue compute_row(double x, double eps) {
  RowValue row;
  // The refinement's last integral is INTEGRAL(x, N) itself: forming it once
  // more would give the same bits.
  COUNT(x, eps, row.N, row.ERR, row.S);
  if (row.ERR == 0) row.value = Y(x, row.S, A, row.ERR);
  return row;
}

}  // namespace tabulation
