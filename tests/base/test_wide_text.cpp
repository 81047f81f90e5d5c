// Windows' UTF-16 names and the UTF-8 the commands keep: every name comes
// back to the system as it came, an unpaired surrogate too; bytes that form
// no character are refused and show as U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "base/wide_text.h"

namespace base {
namespace {

std::wstring units(std::initializer_list<unsigned> list) {
  std::wstring text;
  for (unsigned unit : list) text += static_cast<wchar_t>(unit);
  return text;
}

TEST(WideText, NamesGoBothWaysUnchanged) {
  const struct {
    const char* name;
    std::wstring wide;
    std::string utf8;
  } rows[] = {
      {"ascii", units({'p', '.', 's', 'v', 'g'}), "p.svg"},
      {"cyrillic", units({0x0413, 0x0440, 0x0430, 0x0444, 0x0438, 0x043A}), "График"},
      {"astral pair", units({0xD83D, 0xDCC8}), "\xF0\x9F\x93\x88"},  // 📈
      {"lone high surrogate", units({'a', 0xD800, 'b'}),
       "a\xED\xA0\x80"
       "b"},
      {"lone low surrogate", units({0xDFFF}), "\xED\xBF\xBF"},
      {"low then high", units({0xDC00, 0xD800}), "\xED\xB0\x80\xED\xA0\x80"},
      {"empty", units({}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8_from_utf16(row.wide), row.utf8);
    std::wstring back;
    EXPECT_TRUE(utf16_from_utf8(row.utf8, back));
    EXPECT_EQ(back, row.wide);
  }
}

TEST(WideText, BytesThatFormNoCharacterAreRefused) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring shown;
  } rows[] = {
      {"stray continuation", "a\x80", units({'a', 0xFFFD})},
      {"cut short", "\xD0", units({0xFFFD})},
      {"overlong slash", "\xC0\xAF", units({0xFFFD, 0xFFFD})},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
      {"invalid lead",
       "\xFF"
       "b",
       units({0xFFFD, 'b'})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::wstring wide;
    EXPECT_FALSE(utf16_from_utf8(row.utf8, wide));
    EXPECT_EQ(wide, row.shown);
  }
}

}  // namespace
}  // namespace base
