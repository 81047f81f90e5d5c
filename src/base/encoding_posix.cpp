/*
 * Starts from the UTF-8 table and, for another codeset that iconv can convert both to and from,
 * rewrites it in place: first the glyphs, then the map of typed bytes. Both steps share one
 * conversion helper, which reports failure as length 0. If either converter fails to open, the
 * UTF-8 table is returned unchanged.
 */
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstring>

#include "base/code_page_866.h"
#include "base/encoding.h"

namespace base {

namespace {

bool names_utf8(const char* codeset) {
  return codeset == nullptr || strcasecmp(codeset, "UTF-8") == 0 ||
         strcasecmp(codeset, "UTF8") == 0 || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
         strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0;
}

// Returns the bytes written, or 0 on failure. The reset comes first so that a failed conversion
// leaves no shift state to the next.
size_t convert(iconv_t converter, const char* in, size_t in_length, char* out, size_t room) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  size_t out_left = room;
  if (iconv(converter, &in_at, &in_length, &out_at, &out_left) == size_t(-1)) return 0;
  // Flushes any closing shift sequence of a stateful codeset, so that each glyph stands alone.
  if (iconv(converter, nullptr, nullptr, &out_at, &out_left) == size_t(-1)) return 0;
  return room - out_left;
}

void convert_glyphs(Encoding& encoding, iconv_t to_terminal) {
  for (int byte = 0; byte < 256; ++byte) {
    char out[8];
    size_t length =
        convert(to_terminal, encoding.glyph[byte], encoding.glyph_length[byte], out, sizeof out);
    for (size_t i = 0; i < length; ++i) {
      const uint8_t c = uint8_t(out[i]);
      // Zeroing length also ends the loop and leads to the '?' below.
      if (c < 0x20 || c == 0x7F) length = 0;  // never a control byte on the wire
    }
    if (length == 0) {
      out[0] = '?';
      length = 1;
    }
    std::memcpy(encoding.glyph[byte], out, length);
    encoding.glyph_length[byte] = uint8_t(length);
  }
}

void convert_typed_bytes(Encoding& encoding, iconv_t from_terminal) {
  for (int i = 0; i < 128; ++i) {
    const char in = char(0x80 + i);
    char out[8];
    const size_t length = convert(from_terminal, &in, 1, out, sizeof out);
    size_t at = 0;
    const long code_point = length > 0 ? utf8_decode(out, length, at) : -1;
    const int typed = code_point < 0 ? -1 : cp866_from_unicode(char32_t(code_point));
    // In KOI8-R, typed 0xC1 is U+0430, stored as 0x80 + 0x20 = 0xA0.
    encoding.high_bytes[i] = typed > 0 ? uint8_t(typed) : 0;
  }
}

}  // namespace

Encoding encoding_for_codeset(const char* codeset) {
  Encoding encoding = utf8_encoding();
  if (names_utf8(codeset)) return encoding;
  iconv_t to_terminal = iconv_open(codeset, "UTF-8");
  iconv_t from_terminal = iconv_open("UTF-8", codeset);
  if (to_terminal != iconv_t(-1) && from_terminal != iconv_t(-1)) {
    convert_glyphs(encoding, to_terminal);
    convert_typed_bytes(encoding, from_terminal);
    encoding.single_byte_input = true;
  }
  if (to_terminal != iconv_t(-1)) iconv_close(to_terminal);
  if (from_terminal != iconv_t(-1)) iconv_close(from_terminal);
  return encoding;
}

Encoding locale_encoding() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return encoding_for_codeset(nullptr);
  // The codeset name may belong to the locale, so it is used before freelocale.
  Encoding encoding = encoding_for_codeset(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return encoding;
}

}  // namespace base
