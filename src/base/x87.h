// The few x87 instructions the arithmetic needs, each on 80-bit operands with
// the precision and rounding control the program runs with (64-bit
// significand, round to nearest). Everything else is ordinary long double
// arithmetic, which the compiler already does on the x87 unit on this target.
#pragma once

#include <cfenv>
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

// log10 2 · log2 z in one FYL2X, as the C library's log10l forms it on
// Linux: the same bits on every system, which the plots' axes depend on.
inline long double decimal_log(long double z) {
  long double result;
  __asm__(
      "fldlg2\n\t"
      "fxch %%st(1)\n\t"
      "fyl2x"
      : "=t"(result)
      : "0"(z));
  return result;
}

// 10^y for the plots' axes, the same bits on every system: y · log2 10
// (FLDL2T) rounded once, split at its nearest integer n, 2^(the rest) by
// F2XM1, then scaled by 2^n. Within some 10^-16 of the truth for |y| < 400;
// an integral y wants a correctly rounded power instead.
inline long double ten_to_the(long double y) {
  long double t, n, fraction, result;
  __asm__(
      "fldl2t\n\t"
      "fmulp"
      : "=t"(t)
      : "0"(y));
  __asm__("frndint" : "=t"(n) : "0"(t));
  fraction = t - n;
  __asm__("f2xm1" : "=t"(result) : "0"(fraction));
  result += 1;
  __asm__("fscale" : "=t"(result) : "0"(result), "u"(n));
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

// x rounded toward zero, as trunc does, but without the two control-word
// changes a compiler's trunc costs: FRNDINT rounds to nearest, and a result
// that went away from zero steps back by one (exact for every integer here).
inline long double truncate(long double x) {
  long double r;
  __asm__("frndint" : "=t"(r) : "0"(x));
  if (x >= 0 ? r > x : r < x) r = x >= 0 ? r - 1 : r + 1;
  return r == 0 ? std::copysign(0.0L, x) : r;
}

// An integral value within the int range as an int: FISTP rounds to nearest,
// which changes nothing in an integer.
inline int integral_to_int(long double x) {
  int result;
  __asm__("fistpl %0" : "=m"(result) : "t"(x) : "st");
  return result;
}

// log2 e as FLDL2E loads it, rounded to nearest.
inline long double log2_e() {
  long double result;
  __asm__("fldl2e" : "=t"(result));
  return result;
}

// The terms below push one value of their own onto the register stack. GCC is
// told to leave a register free for it; clang keeps no more than a few values
// on the stack across an asm and refuses such a clobber. A stack overflow
// would raise the invalid-operation flag, which the callers test.
#if defined(__clang__)
#define X87_SCRATCH_CLOBBER
#else
#define X87_SCRATCH_CLOBBER : "st(7)"
#endif

// One term of a trapezoid sum, rounded to double wherever the program stores a
// value: t = z·a + x, q = ln_z / t, sum = sum + q. The sum stays in memory, so
// every rounding is a store, in this order whatever the compiler makes of the
// loop around it. Nothing is tested here: a zero t raises the zero-divide flag,
// a store beyond the double range the overflow flag (exceptions()).
inline void add_quotient(double& sum, const long double& ln_z, const double& z, const double& a,
                         const double& x) {
  double t, q;
  __asm__(
      "fldl %[z]\n\t"
      "fmull %[a]\n\t"
      "faddl %[x]\n\t"
      "fstpl %[t]\n\t"
      "fldt %[ln_z]\n\t"
      "fdivl %[t]\n\t"
      "fstpl %[q]\n\t"
      "fldl %[sum]\n\t"
      "faddl %[q]\n\t"
      "fstpl %[sum]"
      : [sum] "+m"(sum), [t] "=&m"(t), [q] "=&m"(q)
      : [ln_z] "m"(ln_z), [z] "m"(z), [a] "m"(a), [x] "m"(x)X87_SCRATCH_CLOBBER);
}

// Four trapezoid sums at once, each a step behind in a pipeline so that no
// instruction of a round waits on another of the same round. For each lane j:
// sum_j += q_j, then q_j = ln_z[j] / t_j, then t_j = z_next[j]·a + x, every
// value rounded to double where the program stores it. q_j is the quotient of
// the node before, so each sum still adds its nodes in their order; t_j is the
// denominator for the round after. a and x are doubles, exact in extended.
// Nothing is tested: see add_quotient.
struct FourSums {
  double sum[4];
  double t[4];
  double q[4];
};

#define X87_FOUR_SUMS_LANE(j) \
  "fldl " #j                  \
  "*8(%[w])\n\t"              \
  "faddl 64+" #j              \
  "*8(%[w])\n\t"              \
  "fstpl " #j                 \
  "*8(%[w])\n\t"              \
  "fldt " #j                  \
  "*16(%[ln_z])\n\t"          \
  "fdivl 32+" #j              \
  "*8(%[w])\n\t"              \
  "fstpl 64+" #j              \
  "*8(%[w])\n\t"              \
  "fldl " #j                  \
  "*8(%[z_next])\n\t"         \
  "fmul %%st(1), %%st\n\t"    \
  "fadd %%st(2), %%st\n\t"    \
  "fstpl 32+" #j "*8(%[w])\n\t"

inline void four_sums_step(FourSums& w, const long double (&ln_z)[4], const double (&z_next)[4],
                           long double a, long double x) {
  __asm__(X87_FOUR_SUMS_LANE(0) X87_FOUR_SUMS_LANE(1) X87_FOUR_SUMS_LANE(2) X87_FOUR_SUMS_LANE(3)
          : "+m"(w)
          : [w] "r"(&w), [ln_z] "r"(&ln_z), [z_next] "r"(&z_next), "m"(ln_z), "m"(z_next), "t"(a),
            "u"(x)X87_SCRATCH_CLOBBER);
}

#undef X87_FOUR_SUMS_LANE
#undef X87_SCRATCH_CLOBBER

// The exception flags that mean a term must not be trusted: invalid
// operation, zero divide, overflow.
inline constexpr unsigned kUntrusted = 0x01 | 0x04 | 0x08;

// Clears the exception flags (they are sticky and masked: nothing else reads them).
inline void clear_exceptions() { __asm__ volatile("fnclex" : : : "memory"); }

// The exception flags raised since they were last cleared.
inline unsigned exceptions() {
  unsigned short status;
  __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
  return status & 0x3Fu;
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
inline long double decimal_log(long double z) { return std::log10(z); }
inline long double ten_to_the(long double y) { return std::pow(10.0L, y); }
inline long double exp2_minus_one(long double f) { return std::exp2(f) - 1.0L; }
inline long double scale(long double value, long double n) {
  return std::ldexp(value, static_cast<int>(n));
}
inline long double log2_e() { return 1.4426950408889634073599246810018921L; }
inline long double truncate(long double x) { return std::trunc(x); }
inline int integral_to_int(long double x) { return static_cast<int>(x); }
inline void set_control_word() {}
inline void add_quotient(double& sum, const long double& ln_z, const double& z, const double& a,
                         const double& x) {
  double t = static_cast<double>(static_cast<long double>(z) * a + x);
  double q = static_cast<double>(ln_z / t);
  sum = static_cast<double>(static_cast<long double>(sum) + q);
}
struct FourSums {
  double sum[4];
  double t[4];
  double q[4];
};
inline void four_sums_step(FourSums& w, const long double (&ln_z)[4], const double (&z_next)[4],
                           long double a, long double x) {
  for (int j = 0; j < 4; ++j) {
    w.sum[j] = static_cast<double>(static_cast<long double>(w.sum[j]) + w.q[j]);
    w.q[j] = static_cast<double>(ln_z[j] / w.t[j]);
    w.t[j] = static_cast<double>(z_next[j] * a + x);
  }
}
inline constexpr unsigned kUntrusted = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
inline void clear_exceptions() { std::feclearexcept(FE_ALL_EXCEPT); }
inline unsigned exceptions() { return static_cast<unsigned>(std::fetestexcept(FE_ALL_EXCEPT)); }

#endif

}  // namespace x87
