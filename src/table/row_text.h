// The rows as text: the header line and one line per abscissa.
#pragma once

#include <cstdint>
#include <string>

#include "table/command_line.h"
#include "tabulation/row.h"

namespace table {

// "i,x,y,intervals,status" with the chosen separator, and its line end.
void append_header(std::string& out, Separator separator);

// One row: its number, x, y (empty for a discontinuity), the partition the
// refinement stopped at, and the status ("discontinuity" or empty).
void append_row(std::string& out, Separator separator, Digits digits, int row, double x,
                const tabulation::RowValue& value);

// A real as the table on the screen shows it, without the blanks in front.
std::string screen_digits(double value);

// The shortest digits that read back to the same double.
std::string exact_digits(double value);

// The partition the refinement stopped at: the chosen count, or for a
// discontinuity the count whose integral met the zero denominator (1 when
// the very first one did, which leaves the row's count at 0).
int stopped_at(const tabulation::RowValue& value);

}  // namespace table
