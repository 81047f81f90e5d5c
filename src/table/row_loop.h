// The table's rows, as the program's driver forms them, written to standard
// output as they are made, with the progress line on a terminal's standard
// error and the plots drawn from the same rows.
#pragma once

#include "table/command_line.h"
#include "table/environment.h"
#include "table/messages.h"
#include "table/table_values.h"

namespace table {

// Returns the exit code.
int run_rows(const Options& options, const TableValues& v, Messages& messages,
             const Environment& environment);

}  // namespace table
