// The table command: the five values from the command line, the rows on
// standard output, optionally a plot, messages on standard error.
#pragma once

#include "table/streams/environment.h"

namespace table {

// Runs the command; returns the exit code. The x87 control word must already
// be set.
int run_table_command(int argc, const char* const* argv, const Environment& environment);

}  // namespace table
