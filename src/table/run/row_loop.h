// The table's rows, as the program's driver forms them, written to standard
// output as they are made, with the progress line on a terminal's standard
// error and the plots drawn from the same rows.
#pragma once

#include "table/arguments/table_values.h"
#include "table/run/plots.h"
#include "table/streams/environment.h"
#include "table/streams/messages.h"
#include "table/text/row_text.h"

namespace table {

// The rows of the values, with the reference's columns where asked for, into
// the plots opened for them; returns the exit code.
int run_rows(const TableValues& v, const RowFormat& format, bool reference, Plots& plots,
             Messages& messages, const Environment& environment);

}  // namespace table
