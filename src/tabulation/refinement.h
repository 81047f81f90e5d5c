// The choice of the partition count for one abscissa.
#pragma once

#include <cstdint>

namespace tabulation {

// Tries 1, 2, … 499 intervals until two successive integrals differ by at
// most EPS. On ERR = 0, N holds the chosen count (2 … 499); N is left alone
// when the very first integral meets a zero denominator.
void COUNT(double X, double EPS, int16_t& N, int16_t& ERR);

// The same, handing back in S the integral at the chosen count when ERR = 0:
// the value INTEGRAL(X, N) gives, which the refinement has just formed.
void COUNT(double X, double EPS, int16_t& N, int16_t& ERR, double& S);

}  // namespace tabulation
