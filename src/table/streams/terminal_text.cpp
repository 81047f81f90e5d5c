/*
 * Prepares two kinds of text for the terminal: code page 866 bytes are looked up in a glyph table
 * filled once by the constructor, while typed bytes are either copied or escaped. Both conversions
 * only read the object.
 */
#include "table/streams/terminal_text.h"

#include "base/code_page_866.h"

namespace table {

namespace {

void append_escaped(std::string& text, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += "\\x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0xF];
}

}  // namespace

TerminalText::TerminalText(const base::Encoding& encoding) : utf8_(!encoding.single_byte_input) {
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256.
  for (int byte = 0; byte < 256; ++byte)
    glyphs_[byte].assign(encoding.glyph[byte], encoding.glyph_length[byte]);
}

TerminalText::TerminalText() : TerminalText(base::encoding_for_codeset(nullptr)) {}

TerminalText TerminalText::from_locale() { return TerminalText(base::locale_encoding()); }

std::string TerminalText::from_cp866(std::string_view bytes) const {
  std::string text;
  // Taken as unsigned char, since a negative char would index before the table.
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
      // Decoding moves next, not at, so a refused character can still be handled from its first
      // byte.
      size_t next = at;
      const long code_point = base::utf8_decode(typed.data(), typed.size(), next);
      if (code_point >= 0xA0 && code_point <= 0x10FFFF &&
          !(code_point >= 0xD800 && code_point <= 0xDFFF)) {
        text.append(typed.substr(at, next - at));
        at = next;
      } else {
        // Only one byte is escaped before decoding resumes: U+009B, typed as C2 9B, becomes
        // \xC2\x9B, and a good character after a stray byte survives.
        append_escaped(text, byte);
        ++at;
      }
    }
  }
  return text;
}

}  // namespace table
