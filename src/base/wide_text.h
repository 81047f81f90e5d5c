// Text between Windows' UTF-16 and the UTF-8 both commands keep. A name on
// Windows may hold a surrogate without its pair; it travels as the three
// bytes that code point would take in UTF-8 (the form called WTF-8), so that
// every name the system gives comes back to it unchanged, and shows escaped
// (table/streams/terminal_text.h) as any byte that forms no character.
// Platform-neutral: each wchar_t holds one UTF-16 unit, as on Windows.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string utf8_from_utf16(std::wstring_view text);

// The UTF-16 units of the text; false where a byte forms no character (each
// such byte is then U+FFFD, so the text still shows).
bool utf16_from_utf8(std::string_view text, std::wstring& wide);

// The same a character at a time, for a caller without memory to spare: the
// units of the character at text[at] (one or two) into units, their count
// returned, at moved past it. A byte that forms no character is U+FFFD, and
// whole becomes false.
int next_utf16(std::string_view text, size_t& at, wchar_t units[2], bool& whole);

}  // namespace base
