// The exact integral on arbitrary doubles x and a: it never crashes or hangs;
// a value is finite, a pole is where the denominator's signs at 1 and 5 say,
// and a missing value says why. Every value equals MPFR's alone, where the
// first step settles it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "exact/exact_integral.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // x and a, and a trapezoid value s to be held against S.
  if (size != 16 && size != 24) return -1;
  double x, a, s = 1;
  std::memcpy(&x, data, 8);
  std::memcpy(&a, data + 8, 8);
  if (size == 24) std::memcpy(&s, data + 16, 8);
  exact::ExactIntegral exact(x, a);
  if (!std::isfinite(x) || !std::isfinite(a)) {
    FUZZ_CHECK(!exact.S() && exact.problem() != nullptr);
    return 0;
  }
  const long double lower = static_cast<long double>(a) + x, upper = 5.0L * a + x;
  const bool inside = lower != 0 && upper != 0 && (lower < 0) != (upper < 0);
  FUZZ_CHECK((exact.pole() == exact::Pole::kInside) == inside);
  FUZZ_CHECK((exact.pole() == exact::Pole::kAtUpper) == (upper == 0 && a != 0));
  if (const std::optional<double> S = exact.S()) {
    FUZZ_CHECK(std::isfinite(*S) && exact.problem() == nullptr);
    // Outside a pole the integrand keeps one sign: ln z ≥ 0 over a·z + x.
    if (exact.pole() == exact::Pole::kNone && *S != 0) FUZZ_CHECK((*S > 0) == (upper > 0));
    // The error of S itself is its rounding, below half an ulp.
    if (const std::optional<double> error = exact.error_of(*S))
      FUZZ_CHECK(std::fabs(*error) <= std::fabs(std::nextafter(*S, 0.0) - *S));
    if (std::isfinite(s)) {
      const std::optional<double> error = exact.error_of(s);
      FUZZ_CHECK(!error || !std::isnan(*error));
    }
  } else {
    FUZZ_CHECK((exact.problem() == nullptr) ==
               (exact.pole() == exact::Pole::kAtUpper || exact.pole() == exact::Pole::kEverywhere));
  }
  if (const std::optional<double> y = exact.y()) FUZZ_CHECK(std::isfinite(*y));
  if (exact.settled_in_first_step()) {
    exact::ExactIntegral full(x, a, exact::ExactIntegral::Method::kMpfrAlone);
    FUZZ_CHECK(full.S() == exact.S() && full.y() == exact.y());
    if (std::isfinite(s)) FUZZ_CHECK(full.error_of(s) == exact.error_of(s));
  }
  return 0;
}
