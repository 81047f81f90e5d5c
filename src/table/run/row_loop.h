// The table's rows, as the program's driver forms them, written to standard
// output as they are made, with the progress line on a terminal's standard
// error and the plots drawn from the same rows.
#pragma once

#include "table/arguments/command_line.h"
#include "table/arguments/table_values.h"
#include "table/streams/environment.h"
#include "table/streams/messages.h"

namespace table {

// Returns the exit code.
int run_rows(const Options& options, const TableValues& v, Messages& messages,
             const Environment& environment);

}  // namespace table
