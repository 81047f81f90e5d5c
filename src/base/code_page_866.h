// Code page 866: the byte encoding of every text the program stores, shows
// and reads. The table gives the glyph each byte shows as a Unicode code
// point; the control bytes show as the classic one-cell glyphs of the code
// page's font, byte 0 as a blank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

inline constexpr std::array<char32_t, 256> kCodePage866 = {
    // 0x00 - 0x1F: blank, then the font's glyphs for the control bytes
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20 - 0x7F: ASCII, 0x7F as the font's house
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80 - 0xAF: А - п
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // 0xB0 - 0xDF: shades and box drawing
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0 - 0xEF: р - я
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    // 0xF0 - 0xFF
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■',
    U'\u00A0'};

// The byte that shows a code point, or -1 when the code page has none. Blank
// is byte 32, not byte 0 (which merely shows as one).
constexpr int cp866_from_unicode(char32_t code_point) {
  if (code_point < 0x80) return code_point < 0x20 || code_point == 0x7F ? -1 : int(code_point);
  if (code_point >= U'А' && code_point <= U'п') return 0x80 + int(code_point - U'А');
  if (code_point >= U'р' && code_point <= U'я') return 0xE0 + int(code_point - U'р');
  for (int byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte < 0x7F) continue;
    if (kCodePage866[byte] == code_point) return byte;
  }
  return -1;
}

// Decodes one UTF-8 sequence from text[at...]; advances at. Returns the code
// point, or -1 for a malformed sequence (at then steps over one byte).
template <typename Char>
constexpr long utf8_decode(const Char* text, std::size_t size, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  int length = lead < 0x80             ? 1
               : (lead & 0xE0) == 0xC0 ? 2
               : (lead & 0xF0) == 0xE0 ? 3
               : (lead & 0xF8) == 0xF0 ? 4
                                       : 0;
  if (length == 0 || at + length > size) {
    ++at;
    return -1;
  }
  long code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return -1;
    }
    code_point = code_point << 6 | (next & 0x3F);
  }
  at += length;
  return code_point;
}

// Writes the UTF-8 form of a code point to out (room for 4 bytes); returns its
// length.
constexpr int utf8_encode(char32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code_point >> 12);
    out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code_point >> 18);
  out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// A text of code page 866 bytes converted at compile time; capacity is the
// UTF-8 literal's size, which the code page text never exceeds.
template <std::size_t Capacity>
struct Cp866Text {
  std::array<char, Capacity> bytes{};  // zero after the text
  std::size_t length = 0;

  constexpr const char* data() const { return bytes.data(); }
  constexpr std::size_t size() const { return length; }
  constexpr std::string_view view() const { return {bytes.data(), length}; }
  constexpr operator std::string_view() const { return view(); }
};

namespace detail {
// Not constexpr: reaching it during constant evaluation is the compile error
// for a character the code page lacks or for malformed UTF-8.
inline void character_not_in_code_page_866() {}

template <typename Char, std::size_t N>
consteval Cp866Text<N> to_cp866(const Char (&utf8)[N]) {
  Cp866Text<N> text;
  std::size_t at = 0;
  const std::size_t size = N - 1;  // the literal's terminating zero
  while (at < size) {
    const long code_point = utf8_decode(utf8, size, at);
    const int byte = code_point < 0 ? -1
                     : code_point < 0x20 || code_point == 0x7F
                         ? int(code_point)  // control bytes
                         : cp866_from_unicode(char32_t(code_point));
    if (byte < 0) character_not_in_code_page_866();
    text.bytes[text.length++] = static_cast<char>(byte);
  }
  return text;
}
}  // namespace detail

// CP866("Введите") : the literal's text as code page 866 bytes, converted
// while compiling. Control bytes such as 13 and 10 pass through unchanged.
template <std::size_t N>
consteval Cp866Text<N> CP866(const char (&utf8)[N]) {
  return detail::to_cp866(utf8);
}
template <std::size_t N>
consteval Cp866Text<N> CP866(const char8_t (&utf8)[N]) {
  return detail::to_cp866(utf8);
}

}  // namespace base
