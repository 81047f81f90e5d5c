// The rows as text: the header line and one line per abscissa, and the
// lines of a convergence listing.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "table/text/digits.h"
#include "tabulation/row.h"

namespace table {

enum class Separator { kComma, kTab };

// How the rows and the listing are written: the separator between the
// fields, the digits of the numbers.
struct RowFormat {
  Separator separator = Separator::kComma;
  Digits digits = Digits::kScreen;
};

// "i,x,y,intervals,status" with the chosen separator, and its line end; with
// the reference ",S,S_exact,S_error,y_exact" before the line end.
void append_header(std::string& out, Separator separator, bool reference = false);

// One row: its number, x, y (empty for a discontinuity), the partition the
// refinement stopped at, and the status: "discontinuity", else "pole" where
// the integrand has one, else empty; then the further fields, each empty
// where it has no value.
void append_row(std::string& out, const RowFormat& format, int row, double x,
                const tabulation::RowValue& value, bool pole = false,
                std::span<const std::optional<double>> further = {});

// a − b, rounded once.
double rounded_difference(double a, double b);

// "N,S,difference,S_error" and its line end.
void append_convergence_header(std::string& out, Separator separator);

// One sum of a row's refinement: the count, the sum, its difference from the
// sum before, its error; each empty where it has no value.
void append_convergence_line(std::string& out, const RowFormat& format, int count,
                             std::optional<double> sum, std::optional<double> difference,
                             std::optional<double> error);

// The partition the refinement stopped at: the chosen count, or for a
// discontinuity the count whose integral met the zero denominator (1 when
// the very first one did, which leaves the row's count at 0).
int stopped_at(const tabulation::RowValue& value);

}  // namespace table
