// Where a table command's run writes and what it knows of its surroundings.
// The clock and the terminal's width are inputs, so that tests can let a
// table take as long as they like and narrow the terminal as it runs.
#pragma once

#include <cstdint>

#include "table/streams/terminal_text.h"

namespace table {

struct Environment {
  int standard_output = 1;
  int standard_error = 2;
  bool output_is_terminal = false;
  bool standard_error_is_terminal = false;
  int standard_error_columns = 0;  // the width of the terminal there; 0 unknown
  // Its width at a redraw of the progress line; nullptr: asked of the terminal.
  int (*standard_error_columns_now)() = nullptr;
  TerminalText text;
  int64_t (*clock_ms)() = nullptr;  // nullptr: the monotonic clock
};

// The process's own standard output and error, its locale's encoding.
Environment process_environment();

// The width of the terminal on the descriptor now; 0 when unknown.
int terminal_columns(int fd);

// The run's clock, in milliseconds.
int64_t now_ms(const Environment& environment);

// The width of the terminal on standard error now; 0 when unknown.
int standard_error_columns_now(const Environment& environment);

}  // namespace table
