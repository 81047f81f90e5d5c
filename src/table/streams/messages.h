// The table command's lines on standard error: each after the command's
// name, in the terminal's encoding, an argument as typed made harmless.
#pragma once

#include <string>
#include <string_view>

#include "table/streams/environment.h"
#include "table/streams/output.h"

namespace table {

// The name before every message.
inline constexpr std::string_view kCommandName = "integral_method_pryamoug-table";

class Messages {
 public:
  explicit Messages(const Environment& environment)
      : standard_error_(environment.standard_error), text_(environment.text) {}

  // One line; the text is already in the terminal's encoding.
  void say(std::string_view line);
  // One line of the dialogue's own, in code page 866.
  void say_cp866(std::string_view bytes);
  // Text as it is, without the command's name: the usage, the progress
  // line's bytes.
  void write(std::string_view text) { standard_error_.write(text); }

  // An argument as typed, quoted and made harmless.
  std::string quoted(std::string_view typed) const { return "\"" + text_.shown(typed) + "\""; }
  std::string shown(std::string_view typed) const { return text_.shown(typed); }

 private:
  Output standard_error_;
  const TerminalText& text_;
};

// Memory that cannot be had: a fixed message, which needs none, after the
// progress line is erased; returns the exit code 203.
int report_out_of_memory(const Environment& environment);

// The exit code when memory cannot be had.
inline constexpr int kOutOfMemory = 203;

}  // namespace table
