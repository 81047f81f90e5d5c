#include "table/run/row_loop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "console/runtime_error.h"
#include "exact/exact_integral.h"
#include "table/run/exact_rows.h"
#include "table/run/plots.h"
#include "table/streams/output.h"
#include "table/streams/progress.h"
#include "table/text/row_text.h"
#include "tabulation/abscissas.h"
#include "tabulation/integrand.h"
#include "tabulation/row.h"
#include "tabulation/rows_ahead.h"

namespace table {

namespace {

// Rows collect here and leave in large writes; to a terminal they leave as
// the progress line is redrawn, so that they show while the table grows.
constexpr size_t kOutputChunk = 1 << 16;
constexpr int64_t kTerminalFlushMs = 100;

// The rows whose exact values are missing where the mathematics has them,
// told once after the table.
class ReferenceGaps {
 public:
  void note(int row, double x, const char* problem) {
    if (count_++ == 0) {
      first_row_ = row;
      first_x_ = x;
      problem_ = problem;
    }
  }
  void tell(Messages& messages) const {
    if (count_ == 0) return;
    messages.say("the exact values are left empty in " + std::to_string(count_) +
                 (count_ == 1 ? " row" : " rows") + " (the first: row " +
                 std::to_string(first_row_) + ", x = " + screen_digits(first_x_) +
                 "): " + problem_);
  }

 private:
  int count_ = 0;
  int first_row_ = 0;
  double first_x_ = 0;
  const char* problem_ = "";
};

// The exact columns of a row, and why one is missing where S is not.
RowReference row_reference(const tabulation::RowValue& value, exact::ExactIntegral& integral,
                           const char*& problem) {
  RowReference reference{integral.pole(), integral.S(), std::nullopt, integral.y()};
  if (value.ERR == 0) reference.S_error = integral.error_of(value.S);
  problem = integral.problem();
  if (problem == nullptr && reference.S_exact && !reference.y_exact)
    problem = "y_exact beyond the range of a double";
  return reference;
}

}  // namespace

int run_rows(const Options& options, const TableValues& v, Messages& messages,
             const Environment& environment) {
  Plots plots;
  if (const int code = plots.open(options, v.NI, messages, environment); code != 0) return code;

  const int64_t start_ms = now_ms(environment);
  // A plot on standard output takes it alone: the rows are not written.
  Output out(environment.standard_output, plots.on_standard_output());
  append_header(out.buffer(), options.separator, options.reference);
  ReferenceGaps reference_gaps;
  Progress progress(v.NI, start_ms, environment.standard_error_columns);
  int64_t flushed_ms = start_ms;

  // The rows as the driver forms them: the abscissa advances by the rounded
  // sum after every row, the last one included, and an overflow ends the
  // table after the rows before it.
  tabulation::A = v.A;
  tabulation::RowsAhead ahead;
  ahead.start(v.XN, v.DX, v.NI, v.EPS);
  // Two threads for the exact integrals: with more, their wake-ups cost more
  // than they save.
  ExactRows exact_rows;
  if (options.reference)
    exact_rows.start(v.XN, v.DX, v.NI, v.A, std::min(tabulation::RowsAhead::usable_cpus() - 1, 2));
  double x = v.XN;
  int row = 1;
  bool overflowed = false;
  bool out_of_memory = false;
  bool in_row = true;                     // false while the abscissa advances after a row
  size_t complete = out.buffer().size();  // the buffer's whole rows
  try {
    console::OverflowUnwinds overflow_unwinds;
    for (;; ++row) {
      in_row = true;
      tabulation::RowValue value;
      if (!ahead.take(static_cast<int16_t>(row), x, value))
        value = tabulation::compute_row(x, v.EPS);
      if (options.reference) {
        const std::unique_ptr<exact::ExactIntegral> integral = exact_rows.take(row, x);
        const char* problem = nullptr;
        const RowReference reference = row_reference(value, *integral, problem);
        if (problem != nullptr) reference_gaps.note(row, x, problem);
        append_row(out.buffer(), options.separator, options.digits, row, x, value, &reference);
        plots.add(x, value, reference);
      } else {
        append_row(out.buffer(), options.separator, options.digits, row, x, value);
        plots.add(x, value);
      }
      complete = out.buffer().size();
      in_row = false;
      x = tabulation::next_abscissa(x, v.DX);
      if (row == v.NI) break;

      const int64_t now = now_ms(environment);
      if (out.buffer().size() >= kOutputChunk ||
          (environment.output_is_terminal && now - flushed_ms >= kTerminalFlushMs)) {
        if (environment.output_is_terminal) messages.standard_error().write(progress.erase());
        out.flush();
        flushed_ms = now;
        complete = 0;
        if (out.failure() != 0) break;  // no reader: the rest of the table would be lost
      }
      if (environment.standard_error_is_terminal) {
        // The line fits the terminal as it is now, narrowed or widened.
        if (progress.due(row, now)) progress.resize(standard_error_columns_now(environment));
        messages.standard_error().write(progress.row_done(row, now));
      }
    }
  } catch (const console::FloatingPointOverflow&) {
    overflowed = true;
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
    out.buffer().resize(complete);  // a row cut short stays out
  }
  ahead.stop();
  exact_rows.stop();
  messages.standard_error().write(progress.erase());
  out.flush();
  if (out_of_memory) {
    plots.abandon();
    return report_out_of_memory(environment);
  }
  reference_gaps.tell(messages);

  if (overflowed) {
    plots.abandon();
    const std::string at = " (x = " + screen_digits(x) + ")";
    messages.say("Runtime error 205: " +
                 (in_row
                      ? "row " + std::to_string(row) + at
                      : "the step from row " + std::to_string(row) + at + " to the next abscissa") +
                 " left the range of a double");
    return console::kFloatingPointOverflow;
  }
  if (out.failure() != 0) {
    messages.say(std::string("cannot write the table: ") + std::strerror(out.failure()));
    return 1;
  }
  const PlotTitle title{v.XN, v.XK, v.A, v.EPS, v.NI, options.digits};
  return plots.finish(title, messages);
}

}  // namespace table
