// The choice of the partition count for one abscissa.
#pragma once

#include <cstdint>

namespace tabulation {

// The most intervals a row is given.
inline constexpr int16_t kCeiling = 499;

// Tries 1, 2, … 499 intervals until two successive integrals differ by at
// most EPS. On ERR = 0, N holds the chosen count (2 … 499); N is left alone
// when the very first integral meets a zero denominator.
void COUNT(double X, double EPS, int16_t& N, int16_t& ERR);

// The same, handing back in S the integral at the chosen count when ERR = 0:
// the value INTEGRAL(X, N) gives, which the refinement has just formed.
void COUNT(double X, double EPS, int16_t& N, int16_t& ERR, double& S);

// A row whose refinement reaches kDearCount intervals has cost some 8,000
// evaluations and goes on. While a watch is set on a thread, the first such
// row on it calls watch(context) there, once, and clears the watch: the
// driver then starts its workers while that row is still being computed.
inline constexpr int16_t kDearCount = 126;
struct DearRowWatch {
  void (*watch)(void* context) = nullptr;
  void* context = nullptr;
};
extern thread_local DearRowWatch dear_row_watch;

}  // namespace tabulation
