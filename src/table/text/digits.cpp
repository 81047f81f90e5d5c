/*
 * Writes a double either through the console's real formatting, stripped of leading blanks, or as
 * the shortest round-trip digits.
 */
#include "table/text/digits.h"

#include <charconv>
#include <string_view>

#include "console/real_format.h"

namespace table {

std::string screen_digits(double value) {
  const console::ShortString formatted = console::STR_REAL(value, console::kNoWidth);
  const std::string_view text = formatted.view();
  return std::string(text.substr(text.find_first_not_of(' ')));
}

std::string exact_digits(double value) {
  char text[32];
  // to_chars writes no terminating zero, so result.ptr marks the end; the longest shortest form
  // takes 24 characters.
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string digits(double value, Digits kind) {
  return kind == Digits::kScreen ? screen_digits(value) : exact_digits(value);
}

}  // namespace table
