// The rows as text: the header line and one line per abscissa.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exact/exact_integral.h"
#include "table/arguments/command_line.h"
#include "table/text/digits.h"
#include "tabulation/row.h"

namespace table {

// "i,x,y,intervals,status" with the chosen separator, and its line end; with
// the reference ",S,S_exact,S_error,y_exact" before the line end.
void append_header(std::string& out, Separator separator, bool reference = false);

// What the reference adds to a row: the exact integral, the row's S less it,
// and y from it, each rounded once from the true value.
struct RowReference {
  exact::Pole pole = exact::Pole::kNone;
  std::optional<double> S_exact, S_error, y_exact;
};

// One row: its number, x, y (empty for a discontinuity), the partition the
// refinement stopped at, and the status ("discontinuity" or empty); with a
// reference "pole" where the integrand has one, and S, S_exact, S − S_exact and
// y_exact, each empty where it has no value.
void append_row(std::string& out, Separator separator, Digits digits, int row, double x,
                const tabulation::RowValue& value, const RowReference* reference = nullptr);

// a − b, rounded once.
double rounded_difference(double a, double b);

// "N,S,difference,S_error" and its line end.
void append_convergence_header(std::string& out, Separator separator);

// One sum of a row's refinement: the count, the sum, its difference from the
// sum before, its error; each empty where it has no value.
void append_convergence_line(std::string& out, Separator separator, Digits digits, int count,
                             std::optional<double> sum, std::optional<double> difference,
                             std::optional<double> error);

// The partition the refinement stopped at: the chosen count, or for a
// discontinuity the count whose integral met the zero denominator (1 when
// the very first one did, which leaves the row's count at 0).
int stopped_at(const tabulation::RowValue& value);

}  // namespace table
