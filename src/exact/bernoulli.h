// The Bernoulli numbers B_0 … B_n as exact rationals, for the dilogarithm's
// series.
#pragma once

#include <gmp.h>

namespace exact {

// B_n for n ≤ kLastBernoulli, each made once (thread-safe) when first asked
// for, from Σ_{j=0}^{m} C(m + 1, j) B_j = 0.
inline constexpr int kLastBernoulli = 108;
const mpq_t& bernoulli(int n);

}  // namespace exact
