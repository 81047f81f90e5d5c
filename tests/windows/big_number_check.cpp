// GMP and MPFR as the table command uses them, printed so that the Windows
// build (under Wine) and the Linux build can be compared line by line: their
// versions, constants to 70 digits, exact integers and fractions, long doubles
// through mpfr_set_ld and mpfr_get_ld bit for bit at both x87 precisions, the
// program's own memory functions and threads that each keep their own MPFR
// state. Any line that differs is a difference in results.
#include <gmp.h>
#include <mpfr.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// x's digits in a base as mpfr_get_str gives them (no point), the sign apart.
struct Digits {
  std::string sign, digits;
  mpfr_exp_t exponent = 0;
};

Digits digits_of(mpfr_srcptr x, int base, size_t count) {
  Digits result;
  char* text = mpfr_get_str(nullptr, &result.exponent, base, count, x, MPFR_RNDN);
  result.digits = text;
  mpfr_free_str(text);
  if (result.digits[0] == '-') {
    result.sign = "-";
    result.digits.erase(0, 1);
  }
  return result;
}

std::string decimal(mpfr_srcptr x, size_t count) {
  if (!mpfr_number_p(x) || mpfr_zero_p(x)) {
    char* text = nullptr;
    mpfr_asprintf(&text, "%Rg", x);
    std::string result = text;
    mpfr_free_str(text);
    return result;
  }
  Digits d = digits_of(x, 10, count);
  return d.sign + d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" +
         std::to_string(static_cast<long>(d.exponent) - 1);
}

// Every bit of x: its significand in hexadecimal, as many digits as it takes.
std::string exact(mpfr_srcptr x) {
  if (!mpfr_number_p(x) || mpfr_zero_p(x)) return decimal(x, 0);
  Digits d = digits_of(x, 16, 0);
  return d.sign + "0x0." + d.digits + "p" + std::to_string(4L * d.exponent);
}

// The 80 bits of a long double: sign and exponent, then the significand.
struct Bits {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};

long double from_bits(Bits bits) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.significand, 8);
  std::memcpy(bytes + 8, &bits.sign_exponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::string bits_of(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  Bits bits;
  std::memcpy(&bits.significand, bytes, 8);
  std::memcpy(&bits.sign_exponent, bytes + 8, 2);
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016llx", static_cast<unsigned>(bits.sign_exponent),
                static_cast<unsigned long long>(bits.significand));
  return text;
}

std::string flags() {
  std::string text;
  if (mpfr_underflow_p()) text += " underflow";
  if (mpfr_overflow_p()) text += " overflow";
  if (mpfr_nanflag_p()) text += " nan";
  if (mpfr_inexflag_p()) text += " inexact";
  if (mpfr_erangeflag_p()) text += " erange";
  return text.empty() ? " -" : text;
}

const mpfr_rnd_t roundings[] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};

std::string sign_of(int inexact) { return inexact < 0 ? "-" : inexact > 0 ? "+" : "0"; }

// The round trips of long doubles, as one text (it is made at both precisions).
std::string long_double_round_trips() {
  static const Bits cases[] = {
      {0x3fff, 0x8000000000000000},  // 1
      {0x8000, 0x0000000000000000},  // -0
      {0x0000, 0x0000000000000001},  // the least subnormal
      {0x0000, 0x7fffffffffffffff},  // the greatest subnormal
      {0x0001, 0x8000000000000000},  // the least normal
      {0x7ffe, 0xffffffffffffffff},  // the greatest finite
      {0xfffe, 0xffffffffffffffff},  // its negative
      {0x3fff, 0x8000000000000001},  // 1 + 2^-63
      {0x3ffd, 0xaaaaaaaaaaaaaaab},  // 1/3
      {0x4000, 0xc90fdaa22168c235},  // π
      {0xbfbe, 0xfffffffffffff800},  // a double's bits and 11 more
      {0x7fff, 0x8000000000000000},  // +∞
      {0xffff, 0x8000000000000000},  // −∞
      {0x7fff, 0xc000000000000000},  // a quiet NaN
  };
  std::string text;
  mpfr_t x, narrow;
  mpfr_init2(x, 64);
  mpfr_init2(narrow, 24);
  for (Bits bits : cases) {
    long double value = from_bits(bits);
    mpfr_clear_flags();
    int inexact = mpfr_set_ld(x, value, MPFR_RNDN);
    long double back = mpfr_get_ld(x, MPFR_RNDN);
    text += bits_of(value) + " -> " + exact(x) + " (" + sign_of(inexact) + ") -> " + bits_of(back) +
            flags() + "\n";
    for (int precision : {53, 24}) {
      mpfr_set_prec(narrow, precision);
      text += "  " + std::to_string(precision) + " bits:";
      for (mpfr_rnd_t rounding : roundings) {
        mpfr_clear_flags();
        inexact = mpfr_set_ld(narrow, value, rounding);
        text += " " + std::string(mpfr_print_rnd_mode(rounding)) + " " + sign_of(inexact) + " " +
                bits_of(mpfr_get_ld(narrow, MPFR_RNDN));
      }
      text += "\n";
    }
  }

  // Values a long double cannot hold, rounded into one in every direction.
  mpfr_set_prec(x, 256);
  struct Wide {
    const char* name;
    const char* value;
  };
  static const Wide wide[] = {
      {"pi", ""},
      {"1/3", "0x0.55555555555555555555555555555555555555555555555555555555555555555p0"},
      {"1.5 least subnormals", "0x3p-16446"},
      {"half the least subnormal", "0x1p-16446"},
      {"0.75 least subnormals", "0x3p-16447"},
      {"2^16384", "0x1p16384"},
      {"-2^16384", "-0x1p16384"},
      {"2^-16500", "0x1p-16500"},
      {"greatest finite + half ulp", "0x1ffffffffffffffffp16319"},
  };
  for (const Wide& w : wide) {
    if (*w.value == '\0') {
      mpfr_const_pi(x, MPFR_RNDN);
    } else {
      mpfr_set_str(x, w.value, 0, MPFR_RNDN);
    }
    text += std::string(w.name) + ":";
    for (mpfr_rnd_t rounding : roundings) {
      mpfr_clear_flags();
      long double value = mpfr_get_ld(x, rounding);
      text += " " + std::string(mpfr_print_rnd_mode(rounding)) + " " + bits_of(value) + flags();
    }
    text += "\n";
  }
  mpfr_clears(x, narrow, static_cast<mpfr_ptr>(nullptr));
  return text;
}

// The x87 precision control (64-bit significand or 53): MPFR's conversions
// must not depend on it, as threads on Windows start at 53.
void set_x87_precision(int bits) {
  unsigned short word = bits == 64 ? 0x037F : 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(word));
}

void constants() {
  mpfr_t x;
  mpfr_init2(x, 256);
  mpfr_const_pi(x, MPFR_RNDN);
  std::printf("pi    %s\n", decimal(x, 70).c_str());
  mpfr_set_ui(x, 1, MPFR_RNDN);
  mpfr_exp(x, x, MPFR_RNDN);
  std::printf("e     %s\n", decimal(x, 70).c_str());
  mpfr_const_log2(x, MPFR_RNDN);
  std::printf("ln 2  %s\n", decimal(x, 70).c_str());
  mpfr_sqrt_ui(x, 2, MPFR_RNDN);
  std::printf("sqrt2 %s\n", decimal(x, 70).c_str());
  mpfr_set_ui(x, 5, MPFR_RNDN);
  mpfr_log(x, x, MPFR_RNDN);
  mpfr_sqr(x, x, MPFR_RNDN);
  std::printf("ln5^2 %s\n", decimal(x, 70).c_str());
  mpfr_clear(x);
}

void integers() {
  mpz_t z;
  mpz_init(z);
  mpz_fac_ui(z, 50);
  char* text = mpz_get_str(nullptr, 10, z);
  std::printf("50!   %s\n", text);
  std::free(text);
  mpz_bin_uiui(z, 100, 50);
  text = mpz_get_str(nullptr, 16, z);
  std::printf("C(100,50) 0x%s\n", text);
  std::free(text);
  mpz_clear(z);

  // The harmonic number H_40 as a fraction in lowest terms.
  mpq_t sum, term;
  mpq_inits(sum, term, static_cast<mpq_ptr>(nullptr));
  for (unsigned long k = 1; k <= 40; ++k) {
    mpq_set_ui(term, 1, k);
    mpq_add(sum, sum, term);
  }
  text = mpq_get_str(nullptr, 10, sum);
  std::printf("H40   %s\n", text);
  std::free(text);
  mpq_clears(sum, term, static_cast<mpq_ptr>(nullptr));
}

// Every thread its own precision, exponent range and flags.
void threads() {
  constexpr int count = 4;
  std::vector<std::string> results(count);
  std::vector<std::thread> workers;
  for (int i = 0; i < count; ++i) {
    workers.emplace_back([i, &results] {
      mpfr_set_default_prec(64 + 50 * i);
      mpfr_set_emax(100 + i);
      mpfr_clear_flags();
      mpfr_t x;
      mpfr_init(x);
      mpfr_const_pi(x, MPFR_RNDN);
      std::string pi = decimal(x, 20 + 15 * i);
      mpfr_set_ui_2exp(x, 1, 99 + i, MPFR_RNDN);
      mpfr_mul_2ui(x, x, 1, MPFR_RNDN);
      results[i] = "thread " + std::to_string(i) + ": precision " +
                   std::to_string(mpfr_get_default_prec()) + ", emax " +
                   std::to_string(static_cast<long>(mpfr_get_emax())) + ", pi " + pi +
                   ", 2^(emax+1) " + decimal(x, 5) + "," + flags();
      mpfr_clear(x);
      mpfr_free_cache();
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& result : results) std::printf("%s\n", result.c_str());
  std::printf("main: precision %ld, emax %ld, flags%s\n",
              static_cast<long>(mpfr_get_default_prec()), static_cast<long>(mpfr_get_emax()),
              flags().c_str());
}

// The table command hands GMP its own allocation functions; MPFR, in a DLL
// of its own, must take them too.
std::atomic<long> allocations{0};

void* allocate(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return ::operator new(size);
}
void* reallocate(void* old, size_t old_size, size_t new_size) {
  void* fresh = allocate(new_size);
  std::memcpy(fresh, old, old_size < new_size ? old_size : new_size);
  ::operator delete(old);
  return fresh;
}
void release(void* block, size_t) { ::operator delete(block); }

}  // namespace

int main() {
  mp_set_memory_functions(allocate, reallocate, release);
  std::printf("GMP %s, MPFR %s, thread-safe %s\n", gmp_version, mpfr_get_version(),
              mpfr_buildopt_tls_p() ? "yes" : "no");
  constants();
  integers();
  set_x87_precision(64);
  std::string at_64 = long_double_round_trips();
  set_x87_precision(53);
  std::string at_53 = long_double_round_trips();
  set_x87_precision(64);
  std::fputs(at_64.c_str(), stdout);
  std::printf("the same at 53-bit x87 precision: %s\n", at_53 == at_64 ? "yes" : "no");
  mpfr_clear_flags();
  threads();
  long before = allocations.load();
  mpfr_t x;
  mpfr_init2(x, 1000);
  mpfr_const_pi(x, MPFR_RNDN);
  mpfr_clear(x);
  mpfr_free_cache();
  std::printf("MPFR allocates through the program's functions: %s\n",
              allocations.load() > before ? "yes" : "no");
  return 0;
}
