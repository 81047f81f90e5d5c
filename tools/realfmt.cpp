// realfmt: answers each line on stdin with one line on stdout, for comparing
// the formatter and the converters with independent models.
//   3FF0000000000000  ->  " 1.00000000000000E+000"   (a double's bits: its STR_REAL text)
//   r TEXT            ->  r ok HEX20 HEX16 | r ok HEX20 205 | r 205 | r fail POS
//   i TEXT            ->  i ok VALUE | i fail POS     (TEXTTOINTEGER, size 4)
// HEX20 is the 80-bit value, sign and exponent first; HEX16 the double it is
// stored as, or 205 when that store leaves the double range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "console/number_reading.h"
#include "console/real_format.h"

namespace {

bool parse_bits(const std::string& line, uint64_t& bits) {
  if (line.size() != 16) return false;
  bits = 0;
  for (char c : line) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return false;
    bits = bits << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

void answer_real(const std::string& text) {
  console::RealConversion result = console::convert_real(console::ShortString(text));
  if (result.overflow) {
    std::printf("r 205\n");
    return;
  }
  if (result.position != 0) {
    std::printf("r fail %d\n", result.position);
    return;
  }
  uint64_t significand;
  uint16_t sign_exponent;
  std::memcpy(&significand, &result.value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&result.value) + 8, 2);
  std::printf("r ok %04X%016llX ", sign_exponent, static_cast<unsigned long long>(significand));
  double stored = static_cast<double>(result.value);
  if (std::isinf(stored)) {
    std::printf("205\n");
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &stored, 8);
  std::printf("%016llX\n", static_cast<unsigned long long>(bits));
}

void answer_integer(const std::string& text) {
  int32_t position = 0;
  int32_t value = console::TEXTTOINTEGER(console::ShortString(text), 4, position);
  if (position != 0) {
    std::printf("i fail %d\n", position);
  } else {
    std::printf("i ok %d\n", value);
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    uint64_t bits;
    if (line.compare(0, 2, "r ") == 0) {
      answer_real(line.substr(2));
    } else if (line.compare(0, 2, "i ") == 0) {
      answer_integer(line.substr(2));
    } else if (parse_bits(line, bits)) {
      double value;
      std::memcpy(&value, &bits, 8);
      console::ShortString text = console::STR_REAL(value, console::kNoWidth);
      std::printf("\"%.*s\"\n", static_cast<int>(text.length), text.bytes);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
