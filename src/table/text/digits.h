// The digits in which the table command writes a real: the rows, the
// listings and the plots' subtitles.
#pragma once

#include <string>

namespace table {

enum class Digits { kScreen, kExact };

// A real as the table on the screen shows it, without the blanks in front.
std::string screen_digits(double value);

// The shortest digits that read back to the same double.
std::string exact_digits(double value);

// The one or the other.
std::string digits(double value, Digits kind);

}  // namespace table
