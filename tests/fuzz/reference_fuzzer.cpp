// The exact integral on arbitrary doubles x and a: it never crashes, hangs or
// calls GSL's aborting error handler; a value is finite, a pole is where the
// denominator's signs at 1 and 5 say, and a missing value says why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "table/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != 16) return -1;
  double x, a;
  std::memcpy(&x, data, 8);
  std::memcpy(&a, data + 8, 8);
  const table::ExactIntegral exact = table::exact_integral(x, a);
  if (!std::isfinite(x) || !std::isfinite(a)) {
    FUZZ_CHECK(!exact.formed && exact.problem != nullptr);
    return 0;
  }
  const long double lower = static_cast<long double>(a) + x, upper = 5.0L * a + x;
  const bool inside = lower != 0 && upper != 0 && (lower < 0) != (upper < 0);
  FUZZ_CHECK((exact.pole == table::Pole::kInside) == inside);
  FUZZ_CHECK((exact.pole == table::Pole::kAtUpper) == (upper == 0 && a != 0));
  if (exact.formed) {
    FUZZ_CHECK(std::isfinite(exact.S) && exact.problem == nullptr);
    // Outside a pole the integrand keeps one sign: ln z ≥ 0 over a·z + x.
    if (exact.pole == table::Pole::kNone && exact.S != 0) FUZZ_CHECK((exact.S > 0) == (upper > 0));
  } else {
    FUZZ_CHECK((exact.problem == nullptr) ==
               (exact.pole == table::Pole::kAtUpper || exact.pole == table::Pole::kEverywhere));
  }
  double y;
  if (table::exact_y(x, a, exact, y)) FUZZ_CHECK(std::isfinite(y));
  return 0;
}
