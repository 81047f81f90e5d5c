// --convergence: the sums of one row's refinement instead of a table.
#pragma once

#include "table/arguments/command_line.h"
#include "table/streams/environment.h"
#include "table/streams/messages.h"

namespace table {

// The listing on standard output, what it meets on standard error; returns
// the exit code.
int run_convergence(const Options& options, Messages& messages, const Environment& environment);

}  // namespace table
