// The x87 operations that replace library calls: each against its library
// counterpart, bit for bit, where the digits of a table depend on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/x87.h"

namespace {

// Two NaNs match whatever their sign or payload. All other values are compared by their bytes, so
// 0.0 and -0.0 differ here although == calls them equal.
bool same_bits(long double a, long double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  // An x87 extended value fills 10 bytes; the rest of a long double's storage is padding, whose
  // content could make equal values differ.
  return std::memcmp(&a, &b, 10) == 0;
}

TEST(X87, TruncateIsTruncBitForBit) {
  // From 2^63 up, the 64-bit significand has no fraction bits. Just below, the spacing is 0.5, so
  // nextafter gives 2^63 - 0.5, and taking off 0.5 more gives 2^63 - 1.
  const long double kTwo63 = std::ldexp(1.0L, 63);
  const long double values[] = {0.0L,
                                -0.0L,
                                0.3L,
                                -0.3L,
                                0.5L,
                                -0.5L,
                                0.7L,
                                -0.7L,
                                1.0L,
                                1.5L,
                                -1.5L,
                                2.5L,
                                -2.5L,
                                9.999999999999999L,
                                std::nextafter(1.0L, 0.0L),
                                -std::nextafter(1.0L, 0.0L),
                                std::nextafter(kTwo63, 0.0L) - 0.5L,
                                kTwo63,
                                -kTwo63,
                                1e30L,
                                std::numeric_limits<long double>::denorm_min(),
                                std::numeric_limits<long double>::infinity(),
                                -std::numeric_limits<long double>::infinity(),
                                std::numeric_limits<long double>::quiet_NaN()};
  x87::set_control_word();
  for (long double x : values) {
    // The trace narrows to double: denorm_min shows as 0, while the check uses the full x.
    SCOPED_TRACE(static_cast<double>(x));
    EXPECT_TRUE(same_bits(x87::truncate(x), std::trunc(x)));
  }
}

TEST(X87, IntegralToIntTakesTheIntegerAsItIs) {
  x87::set_control_word();
  // The smallest int is written as a difference because 2147483648 does not fit an int, and the
  // list needs one type.
  for (int value : {0, 1, -1, 9, 19, -999, 999, 2147483647, -2147483647 - 1})
    EXPECT_EQ(x87::integral_to_int(static_cast<long double>(value)), value);
}

}  // namespace
