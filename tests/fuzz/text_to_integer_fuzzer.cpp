// The integer converter on arbitrary texts: position rules, and every value it
// accepts reads back the same when written again in its base.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/number_reading.h"
#include "fuzz_check.h"

namespace {

// Digits come out lowest first and are then copied in reverse: magnitude 255, negative, base 16
// gives "-$FF". The do-while writes one digit for 0, and 32 binary digits are the most a magnitude
// needs.
console::ShortString write_in_base(uint32_t magnitude, bool negative, int base) {
  const char* prefix = base == 16 ? "$" : base == 8 ? "&" : base == 2 ? "%" : "";
  char digits[33];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[magnitude % static_cast<uint32_t>(base)];
    magnitude /= static_cast<uint32_t>(base);
  } while (magnitude != 0);
  console::ShortString text;
  if (negative) text.push_back('-');
  for (const char* p = prefix; *p; ++p) text.push_back(*p);
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > console::ShortString::kCapacity) return -1;
  console::ShortString text(std::string_view(reinterpret_cast<const char*>(data), size));

  int32_t position = -1;
  int32_t value = console::TEXTTOINTEGER(text, 4, position);
  // A nonzero position means the text was refused. It may point one past the last character, and
  // then the value must be 0.
  if (position != 0) {
    FUZZ_CHECK(value == 0);
    FUZZ_CHECK(position >= 1 && position <= text.length + 1);
    return 0;
  }

  console::Prefix prefix;
  FUZZ_CHECK(console::PARSEPREFIX(text, prefix));
  FUZZ_CHECK(prefix.position >= 1 && prefix.position <= text.length);
  uint32_t bits = static_cast<uint32_t>(value);
  // Negating as unsigned avoids signed overflow: -2147483648 becomes the magnitude 2147483648,
  // which has no int32_t form. The decimal limit below is one higher for negative values for the
  // same reason.
  uint32_t magnitude = prefix.negative ? 0u - bits : bits;
  if (prefix.base == 10) {
    FUZZ_CHECK(magnitude <= (prefix.negative ? 2147483648u : 2147483647u));
  }
  int32_t again_position = -1;
  int32_t again = console::TEXTTOINTEGER(write_in_base(magnitude, prefix.negative, prefix.base), 4,
                                         again_position);
  FUZZ_CHECK(again_position == 0 && again == value);
  return 0;
}
