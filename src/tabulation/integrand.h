// The integrand ln z / (a·z + x) and its trapezoid sum over [1, 5].
#pragma once

#include <cstdint>

namespace tabulation {

// Limits of integration.
inline constexpr int AN = 1;
inline constexpr int BC = 5;

// The parameter a, typed at " a= "; every integral uses it.
extern double A;

// ln(Z) / (Z·A + X). ERR becomes 1 and the result 0 when the stored
// denominator is exactly zero, else ERR becomes 0.
double F(double Z, double X, double A, int16_t& ERR);

// Trapezoid rule with N intervals (1 ≤ N ≤ 499). ERR = 1 means a zero
// denominator was met and the value must not be used.
double INTEGRAL(double X, int16_t N, int16_t& ERR);

// The most integrals integrals_ahead forms in one pass.
inline constexpr int kIntegralsAhead = 4;

// INTEGRAL(X, N), INTEGRAL(X, N + 1), … INTEGRAL(X, N + count − 1) in one
// pass, each equal to it bit for bit, with ERR = 0. N is one of 2, 6, 10, …
// (the refinement's passes from 2 intervals on), 1 ≤ count ≤ kIntegralsAhead
// and N + count − 1 ≤ 499. False, with the values of no use, when any
// of them meets a zero denominator or a value beyond the double range: the
// refinement then calls INTEGRAL for them, which meets it where it always has.
bool integrals_ahead(double X, int16_t N, int count, double* values);

// The integrals take their interior nodes and the nodes' logarithms from a
// table, each partition's share formed when a sum first needs it (a thread
// that waits for a partition another one forms, forms the next ones
// meanwhile). This forms all of it now, on the given number of threads.
void prepare_node_table(int threads);

}  // namespace tabulation
