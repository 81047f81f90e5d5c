/*
 * Converts between UTF-16 and UTF-8 one character at a time. Going back to UTF-16, utf16_from_utf8
 * only gathers what next_utf16 decodes, so both treat bad bytes alike.
 */
#include "base/wide_text.h"

#include <cstdint>

#include "base/code_page_866.h"

namespace base {

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The shortest form only: a longer one would give a second spelling of one
// name.
int utf8_length(long code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

}  // namespace

std::string utf8_from_utf16(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    // Where wchar_t is wider than 16 bits, the mask keeps just the UTF-16 unit.
    char32_t code_point = static_cast<char32_t>(text[at]) & 0xFFFF;
    if (is_high_surrogate(code_point) && at + 1 < text.size() &&
        is_low_surrogate(static_cast<char32_t>(text[at + 1]) & 0xFFFF)) {
      const char32_t low = static_cast<char32_t>(text[++at]) & 0xFFFF;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    utf8.append(bytes, static_cast<size_t>(utf8_encode(code_point, bytes)));
  }
  return utf8;
}

int next_utf16(std::string_view text, size_t& at, wchar_t units[2], bool& whole) {
  const size_t start = at;
  const long code_point = utf8_decode(text.data(), text.size(), at);
  // The length test rejects overlong forms: C0 AF read as 0x2F would need 1 byte, not 2.
  if (code_point < 0 || code_point > 0x10FFFF ||
      utf8_length(code_point) != static_cast<int>(at - start)) {
    units[0] = static_cast<wchar_t>(0xFFFD);
    whole = false;
    // Resuming one byte after start, wherever the decoder left at, gives each bad byte its own
    // U+FFFD and guarantees progress.
    at = start + 1;
    return 1;
  }
  if (code_point >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    return 2;
  }
  // A surrogate stands for itself: a name's unpaired one, as it came.
  units[0] = static_cast<wchar_t>(code_point);
  return 1;
}

bool utf16_from_utf8(std::string_view text, std::wstring& wide) {
  wide.clear();
  // Enough room: a character of four bytes gives two units, a shorter one gives one.
  wide.reserve(text.size());
  bool whole = true;
  for (size_t at = 0; at < text.size();) {
    wchar_t units[2];
    wide.append(units, static_cast<size_t>(next_utf16(text, at, units, whole)));
  }
  return whole;
}

}  // namespace base
