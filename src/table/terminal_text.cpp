/*
 * Turns code page 866 text and typed input into bytes for the terminal. The constructor fills a
 * table of 256 UTF-8 glyphs, one per code page byte; from_locale then re-encodes that table when
 * the locale's codeset is neither UTF-8 nor ASCII, and clears utf8_. from_cp866 only looks bytes
 * up in the table, while shown passes printable input through and escapes the rest, reading utf8_
 * to decide how bytes from 0x80 up are judged.
 */
#include "table/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include "base/code_page_866.h"

namespace table {

namespace {

// A missing codeset or plain ASCII, which glibc reports as ANSI_X3.4-1968 in the C locale, counts
// as UTF-8, so the glyphs stay unconverted there.
bool names_utf8(const char* codeset) {
  return codeset == nullptr || strcasecmp(codeset, "UTF-8") == 0 ||
         strcasecmp(codeset, "UTF8") == 0 || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
         strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0;
}

std::string converted(iconv_t converter, const std::string& in) {
  // One converter serves all 256 glyphs, so its shift state is reset first; a glyph that failed
  // cannot affect the next.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* in_at = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_at = out;
  size_t out_left = sizeof out;
  // The second call flushes the closing shift sequence of a stateful encoding.
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == size_t(-1) ||
      iconv(converter, nullptr, nullptr, &out_at, &out_left) == size_t(-1))
    return "?";
  std::string text(out, sizeof out - out_left);
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return "?";  // never a control byte on the wire
  return text.empty() ? "?" : text;
}

void append_escaped(std::string& text, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += "\\x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0xF];
}

}  // namespace

TerminalText::TerminalText() {
  for (int byte = 0; byte < 256; ++byte) {
    char out[4];
    int length = base::utf8_encode(base::kCodePage866[byte], out);
    glyphs_[byte].assign(out, length);
  }
}

TerminalText TerminalText::from_locale() {
  TerminalText text;
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return text;
  // The codeset string belongs to the locale object, so freelocale has to wait until iconv_open
  // has read it.
  const char* codeset = nl_langinfo_l(CODESET, locale);
  if (!names_utf8(codeset)) {
    iconv_t to_terminal = iconv_open(codeset, "UTF-8");
    if (to_terminal != iconv_t(-1)) {
      for (std::string& glyph : text.glyphs_) glyph = converted(to_terminal, glyph);
      iconv_close(to_terminal);
      text.utf8_ = false;
    }
  }
  freelocale(locale);
  return text;
}

std::string TerminalText::from_cp866(std::string_view bytes) const {
  std::string text;
  for (unsigned char byte : bytes) {
    // Line ends and tabs stay what they are; the other control bytes show
    // as the font's glyphs.
    if (byte == '\n' || byte == '\t') {
      text += static_cast<char>(byte);
    } else {
      text += glyphs_[byte];
    }
  }
  return text;
}

std::string TerminalText::shown(std::string_view typed) const {
  std::string text;
  for (size_t at = 0; at < typed.size();) {
    const unsigned char byte = static_cast<unsigned char>(typed[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
      ++at;
    } else if (byte < 0x80 || !utf8_) {
      // A single-byte encoding's 0x80 … 0x9F are C1 controls in most of them.
      if (byte >= 0xA0) {
        text += static_cast<char>(byte);
      } else {
        append_escaped(text, byte);
      }
      ++at;
    } else {
      size_t next = at;
      const long code_point = base::utf8_decode(typed.data(), typed.size(), next);
      if (code_point >= 0xA0 && code_point <= 0x10FFFF &&
          !(code_point >= 0xD800 && code_point <= 0xDFFF)) {
        text.append(typed.substr(at, next - at));
        at = next;
      } else {
        // Only the first byte is escaped and at moves on by one, so the bytes after it are judged
        // afresh.
        append_escaped(text, byte);
        ++at;
      }
    }
  }
  return text;
}

}  // namespace table
