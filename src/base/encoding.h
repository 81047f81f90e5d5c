// The terminal's encoding: each code page 866 byte as the terminal shows it,
// and, for a single-byte terminal encoding, the code page 866 byte that each
// typed byte stands for.
#pragma once

#include <cstdint>

namespace base {

struct Encoding {
  char glyph[256][8];  // each byte's character in the terminal's encoding
  uint8_t glyph_length[256];
  bool single_byte_input = false;
  uint8_t high_bytes[128] = {};  // typed byte 0x80 + i → code page 866 byte, 0: none
};

// UTF-8, each byte's character as its UTF-8 bytes.
Encoding utf8_encoding();

// For a locale's codeset name: UTF-8 for a null name, for UTF-8 and ASCII and
// for a codeset that iconv cannot reach; otherwise that codeset, where a glyph
// it lacks shows as '?' and no glyph is ever a control byte.
Encoding encoding_for_codeset(const char* codeset);

// For the locale the environment names (LC_ALL, LC_CTYPE, LANG).
// Windows has no codeset to convert to: UTF-8 for every name and every
// locale there (a console takes its characters as UTF-16, a file or a pipe
// takes UTF-8).
Encoding locale_encoding();

}  // namespace base
