// The terminal's encoding for a locale's codeset: how each code page 866
// byte shows, and which code page 866 byte a typed byte stands for.
#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace base {
namespace {

std::string glyph(const Encoding& encoding, uint8_t byte) {
  return std::string(encoding.glyph[byte], encoding.glyph_length[byte]);
}

TEST(Encoding, Utf8ForUtf8AsciiAndCodesetsOutOfReach) {
  for (const char* codeset :
       {(const char*)nullptr, "UTF-8", "utf8", "ANSI_X3.4-1968", "ASCII", "NO-SUCH-CODESET"}) {
    SCOPED_TRACE(codeset == nullptr ? "null" : codeset);
    const Encoding encoding = encoding_for_codeset(codeset);
    EXPECT_FALSE(encoding.single_byte_input);
    EXPECT_EQ(glyph(encoding, 'A'), "A");
    EXPECT_EQ(glyph(encoding, 0x80), "\u0410");  // А
    EXPECT_EQ(glyph(encoding, 0x0D), "\u266a");  // a control byte shows as its glyph
    EXPECT_EQ(glyph(encoding, 0xB0), "\u2591");  // ░
  }
}

TEST(Encoding, SingleByteCodesetsShowAndTypeTheirOwnBytes) {
  const struct {
    const char* codeset;
    uint8_t cp866;
    std::string shown;
  } rows[] = {
      {"KOI8-R", 0x80, "\xe1"},      // А
      {"KOI8-R", 0xA0, "\xc1"},      // а
      {"KOI8-R", 0xB0, "\x90"},      // ░
      {"KOI8-R", 0x0D, "?"},         // ♪ is not in KOI8-R
      {"ISO-8859-1", 0x80, "?"},     // no Cyrillic
      {"ISO-8859-1", 0xFF, "\xa0"},  // no-break space
      {"ISO-8859-1", 'z', "z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.codeset) + " " + std::to_string(row.cp866));
    const Encoding encoding = encoding_for_codeset(row.codeset);
    EXPECT_TRUE(encoding.single_byte_input);
    EXPECT_EQ(glyph(encoding, row.cp866), row.shown);
  }
  const Encoding koi8 = encoding_for_codeset("KOI8-R");
  EXPECT_EQ(koi8.high_bytes[0xE1 - 0x80], 0x80);  // typed А
  EXPECT_EQ(koi8.high_bytes[0xB3 - 0x80], 0xF0);  // typed Ё
  const Encoding latin1 = encoding_for_codeset("ISO-8859-1");
  EXPECT_EQ(latin1.high_bytes[0xE9 - 0x80], 0) << "é is no code page 866 byte";
}

// No glyph on the wire is ever a control byte, whatever the codeset.
TEST(Encoding, NoGlyphIsAControlByte) {
  for (const char* codeset : {"UTF-8", "KOI8-R", "ISO-8859-1", "CP1251", "IBM866"}) {
    SCOPED_TRACE(codeset);
    const Encoding encoding = encoding_for_codeset(codeset);
    for (int byte = 0; byte < 256; ++byte) {
      ASSERT_GT(encoding.glyph_length[byte], 0) << byte;
      for (int i = 0; i < encoding.glyph_length[byte]; ++i) {
        const uint8_t c = uint8_t(encoding.glyph[byte][i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << byte;
      }
    }
  }
}

}  // namespace
}  // namespace base
