// The real converter on arbitrary texts: it never crashes, hangs or yields a
// NaN, keeps its position rules, and agrees with the integer converter on
// plain decimal integers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/number_reading.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > console::ShortString::kCapacity) return -1;
  console::ShortString text(std::string_view(reinterpret_cast<const char*>(data), size));

  console::RealConversion result = console::convert_real(text);
  FUZZ_CHECK(!std::isnan(result.value));
  FUZZ_CHECK(std::isfinite(result.value));
  if (result.overflow) {
    FUZZ_CHECK(result.value == 0 && result.position == 0);
  } else if (result.position != 0) {
    FUZZ_CHECK(result.value == 0 && !std::signbit(result.value));
    FUZZ_CHECK(result.position >= 1 && result.position <= text.length + 1);
  }

  // A decimal integer the integer converter takes is exact in 64 bits.
  console::Prefix prefix;
  int32_t position = -1;
  int32_t whole = console::TEXTTOINTEGER(text, 4, position);
  if (position == 0 && console::PARSEPREFIX(text, prefix) && prefix.base == 10) {
    FUZZ_CHECK(!result.overflow && result.position == 0);
    FUZZ_CHECK(result.value == static_cast<long double>(whole));
  }
  return 0;
}
