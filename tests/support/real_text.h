// The standard real format as the tests read it off a screen.
#pragma once

#include <cstddef>
#include <string>

namespace real_text {

// A number in the standard real format at text[at]: " 1.00000000000000E+000".
inline bool real_at(const std::string& text, size_t at) {
  static const char kShape[] = "s0.00000000000000Ep000";
  if (text.size() < at + sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char c = text[at + i];
    switch (kShape[i]) {
      case 's':
        if (c != ' ' && c != '-') return false;
        break;
      case 'p':
        if (c != '+' && c != '-') return false;
        break;
      case '0':
        if (c < '0' || c > '9') return false;
        break;
      default:
        if (c != kShape[i]) return false;
    }
  }
  return true;
}

}  // namespace real_text
