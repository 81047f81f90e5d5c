/*
 * Sets a row's computed sum against its exact integral and remembers the first row where an exact
 * value is missing. The driver passes each problem that row_reference() reports to note(), and
 * tell() sums them up in one message.
 */
#include "table/run/row_reference.h"

#include "table/text/digits.h"

namespace table {

RowReference row_reference(const tabulation::RowValue& value, exact::ExactIntegral& integral,
                           const char*& problem) {
  RowReference reference{integral.pole(), integral.S(), std::nullopt, integral.y()};
  if (value.ERR == 0) reference.S_error = integral.error_of(value.S);
  problem = integral.problem();
  // With S_exact present and no problem named, an empty y_exact can only be reported here; a
  // problem the integral names itself is kept.
  if (problem == nullptr && reference.S_exact && !reference.y_exact)
    problem = "y_exact beyond the range of a double";
  return reference;
}

std::array<std::optional<double>, 4> reference_fields(const tabulation::RowValue& value,
                                                      const RowReference& reference) {
  return {value.ERR == 0 ? std::optional(value.S) : std::nullopt, reference.S_exact,
          reference.S_error, reference.y_exact};
}

void ReferenceGaps::note(int row, double x, const char* problem) {
  // Problems at rows 4, 9 and 12 give a count of 3 and the details of row 4. Only the pointer to
  // the text is kept, so the text must last until tell().
  if (count_++ == 0) {
    first_row_ = row;
    first_x_ = x;
    problem_ = problem;
  }
}

void ReferenceGaps::tell(Messages& messages) const {
  if (count_ == 0) return;
  messages.say("the exact values are left empty in " + std::to_string(count_) +
               (count_ == 1 ? " row" : " rows") + " (the first: row " + std::to_string(first_row_) +
               ", x = " + screen_digits(first_x_) + "): " + problem_);
}

}  // namespace table
