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

// The integrals take their interior nodes and the nodes' logarithms from a
// table formed once; this forms it now, on the given number of threads. The
// first integral forms it on its own thread otherwise.
void prepare_node_table(int threads);

}  // namespace tabulation
