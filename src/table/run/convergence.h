// --convergence: the sums of one row's refinement instead of a table.
#pragma once

#include "table/arguments/table_values.h"
#include "table/streams/messages.h"
#include "table/text/row_text.h"

namespace table {

// The listing of the row at v.XN (a table of that one row) on the
// descriptor, what it meets on standard error; returns the exit code.
int run_convergence(const TableValues& v, const RowFormat& format, Messages& messages,
                    int standard_output);

}  // namespace table
