// What the reference adds to a row of the table: the exact integral, the
// row's S less it, and y from it, each rounded once from the true value;
// and the rows where a value the mathematics has is missing, told once.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "exact/exact_integral.h"
#include "table/streams/messages.h"
#include "tabulation/row.h"

namespace table {

struct RowReference {
  exact::Pole pole = exact::Pole::kNone;
  std::optional<double> S_exact, S_error, y_exact;
};

// The exact columns of a row, and in problem why one is missing where S is
// not (nullptr where none is).
RowReference row_reference(const tabulation::RowValue& value, exact::ExactIntegral& integral,
                           const char*& problem);

// The row's fields after its status: S (empty for a discontinuity),
// S_exact, S_error and y_exact.
std::array<std::optional<double>, 4> reference_fields(const tabulation::RowValue& value,
                                                      const RowReference& reference);

// The rows whose exact values are missing where the mathematics has them,
// told once after the table.
class ReferenceGaps {
 public:
  void note(int row, double x, const char* problem);
  void tell(Messages& messages) const;

 private:
  int count_ = 0;
  int first_row_ = 0;
  double first_x_ = 0;
  const char* problem_ = "";
};

}  // namespace table
