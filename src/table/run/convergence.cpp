#include "table/run/convergence.h"

#include <cstring>
#include <optional>
#include <string>

#include "console/runtime_error.h"
#include "exact/exact_integral.h"
#include "table/arguments/table_values.h"
#include "table/streams/output.h"
#include "table/text/row_text.h"
#include "tabulation/integrand.h"
#include "tabulation/refinement.h"
#include "tabulation/row.h"

namespace table {

// The sums of one row's refinement, N = 1 up to the count the row stops at:
// the count comes from the refinement itself, each sum from INTEGRAL, which
// gives the bits of the sums the refinement compared.
int run_convergence(const Options& options, Messages& messages, const Environment& environment) {
  const ValueReading reading =
      read_point_values({options.values[0], options.values[1], options.values[2]});
  if (reading.problem != ValueProblem::kNone)
    return report_value_problem(reading, options, messages);
  const TableValues& v = reading.values;
  const double x = v.XN;
  tabulation::A = v.A;
  exact::ExactIntegral integral(x, v.A);

  tabulation::RowValue row;
  bool overflowed = false;
  try {
    console::OverflowUnwinds overflow_unwinds;
    tabulation::COUNT(x, v.EPS, row.N, row.ERR, row.S);
  } catch (const console::FloatingPointOverflow&) {
    overflowed = true;  // the sum that overflows ends the listing below
  }
  const int last = overflowed ? 499 : stopped_at(row);

  Output out(environment.standard_output);
  append_convergence_header(out.buffer(), options.separator);
  int count = 1;
  bool discontinuity = false, sum_overflowed = false;
  try {
    console::OverflowUnwinds overflow_unwinds;
    double previous = 0;
    for (; count <= last; ++count) {
      int16_t err = 0;
      const double sum = tabulation::INTEGRAL(x, static_cast<int16_t>(count), err);
      if (err != 0) {
        // The sum that meets the zero denominator has no value.
        append_convergence_line(out.buffer(), options.separator, options.digits, count,
                                std::nullopt, std::nullopt, std::nullopt);
        discontinuity = true;
        break;
      }
      append_convergence_line(
          out.buffer(), options.separator, options.digits, count, sum,
          count > 1 ? std::optional(rounded_difference(sum, previous)) : std::nullopt,
          integral.error_of(sum));
      previous = sum;
    }
  } catch (const console::FloatingPointOverflow&) {
    sum_overflowed = true;
  }
  out.flush();

  const std::string at = "x = " + screen_digits(x);
  if (sum_overflowed) {
    messages.say("Runtime error 205: the sum with " + std::to_string(count) + " interval" +
                 (count == 1 ? "" : "s") + " (" + at + ") left the range of a double");
    return console::kFloatingPointOverflow;
  }
  if (out.failure() != 0) {
    messages.say(std::string("cannot write the listing: ") + std::strerror(out.failure()));
    return 1;
  }
  if (discontinuity)
    messages.say(at + ": the sum with " + std::to_string(count) + " interval" +
                 (count == 1 ? "" : "s") +
                 " meets a zero denominator at a node; the row is a discontinuity");
  if (integral.pole() == exact::Pole::kInside)
    messages.say(at +
                 ": a*z + x vanishes inside [1, 5]; S_error is measured against the "
                 "principal value");
  if (integral.problem() != nullptr) messages.say(at + ": no exact value, " + integral.problem());
  return 0;
}

}  // namespace table
