// Texts for standard error in the terminal's encoding: the program's code
// page 866 texts converted, the user's own bytes made harmless.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/encoding.h"

namespace table {

class TerminalText {
 public:
  // UTF-8: what the program's terminal shows unless the locale names
  // another encoding.
  TerminalText();
  // The glyphs of the program's terminal in this encoding.
  explicit TerminalText(const base::Encoding& encoding);

  // The encoding of the locale's LC_CTYPE, as the program's terminal
  // chooses it: UTF-8 for a UTF-8 or an ASCII locale, otherwise the named
  // encoding when iconv reaches it (a character it lacks becomes '?').
  static TerminalText from_locale();

  bool utf8() const { return utf8_; }

  // Code page 866 bytes as the terminal's characters.
  std::string from_cp866(std::string_view bytes) const;

  // An argument as typed, safe to show: control characters (C0, DEL, C1) and
  // bytes that form no character become \xNN, so no typed byte can move the
  // cursor or start an escape sequence on the user's terminal.
  std::string shown(std::string_view typed) const;

 private:
  bool utf8_ = true;
  std::array<std::string, 256> glyphs_;
};

}  // namespace table
