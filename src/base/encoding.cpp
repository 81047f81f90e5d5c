/*
 * Builds the UTF-8 glyph table by encoding the character of each code page 866 byte.
 */
#include "base/encoding.h"

#include "base/code_page_866.h"

namespace base {

Encoding utf8_encoding() {
  Encoding encoding;
  for (int byte = 0; byte < 256; ++byte)
    encoding.glyph_length[byte] = uint8_t(utf8_encode(kCodePage866[byte], encoding.glyph[byte]));
  return encoding;
}

}  // namespace base
