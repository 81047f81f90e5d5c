// The table command: the five values from the command line, the rows on
// standard output, optionally a plot, messages on standard error.
#pragma once

#include <cstdint>

#include "table/terminal_text.h"

namespace table {

// Where a run's output goes and what it knows of its surroundings. The clock
// is an input, so that tests can let a table take as long as they like.
struct Environment {
  int out_fd = 1;
  int err_fd = 2;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  int err_columns = 0;  // the width of the terminal on standard error; 0 unknown
  // Its width at a redraw of the progress line; nullptr: asked of the terminal.
  int (*err_columns_now)() = nullptr;
  TerminalText text;
  int64_t (*clock_ms)() = nullptr;  // nullptr: the monotonic clock
};

// The process's own standard output and error, its locale's encoding.
Environment process_environment();

// The exit code when memory cannot be had.
inline constexpr int kOutOfMemory = 203;

// Runs the command; returns the exit code. The x87 control word must already
// be set.
int run_table_command(int argc, const char* const* argv, const Environment& environment);

}  // namespace table
