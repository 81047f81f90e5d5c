// --convergence: the sums of one row's refinement instead of a table.
#pragma once

#include "table/command_line.h"
#include "table/environment.h"
#include "table/messages.h"

namespace table {

// The listing on standard output, what it meets on standard error; returns
// the exit code.
int run_convergence(const Options& options, Messages& messages, const Environment& environment);

}  // namespace table
