// The few x87 instructions the arithmetic needs, each on 80-bit operands with
// the precision and rounding control the program runs with (64-bit
// significand, round to nearest). Everything else is ordinary long double
// arithmetic, which the compiler already does on the x87 unit on this target.
#pragma once

#include <cfloat>
#include <cmath>

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the x87 80-bit extended format");

namespace x87 {

#if defined(__x86_64__) || defined(__i386__)

// ln 2 · log2 z in one FYL2X: the product with ln 2 is rounded once, inside
// the instruction, which is how the program's natural logarithm is formed.
inline long double natural_log(long double z) {
  long double result;
  __asm__(
      "fldln2\n\t"
      "fxch %%st(1)\n\t"
      "fyl2x"
      : "=t"(result)
      : "0"(z));
  return result;
}

// 2^f − 1 for −1 ≤ f ≤ 1 (F2XM1).
inline long double exp2_minus_one(long double f) {
  long double result;
  __asm__("f2xm1" : "=t"(result) : "0"(f));
  return result;
}

// value · 2^trunc(n) (FSCALE); n is an integer here.
inline long double scale(long double value, long double n) {
  long double result;
  __asm__("fscale" : "=t"(result) : "0"(value), "u"(n));
  return result;
}

// log2 e as FLDL2E loads it, rounded to nearest.
inline long double log2_e() {
  long double result;
  __asm__("fldl2e" : "=t"(result));
  return result;
}

// The control word the program runs with: 64-bit precision, round to nearest,
// every exception masked (overflow is detected at the stores instead of trapped).
inline void set_control_word() {
  unsigned short word = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(word));
}

#else

// Portable fallback for other targets: close, but not bit-exact.
inline long double natural_log(long double z) { return std::log(z); }
inline long double exp2_minus_one(long double f) { return std::exp2(f) - 1.0L; }
inline long double scale(long double value, long double n) {
  return std::ldexp(value, static_cast<int>(n));
}
inline long double log2_e() { return 1.4426950408889634073599246810018921L; }
inline void set_control_word() {}

#endif

}  // namespace x87
