#include "table/run/row_loop.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/system_reason.h"
#include "console/runtime_error.h"
#include "exact/exact_integral.h"
#include "table/run/exact_rows.h"
#include "table/run/parameter.h"
#include "table/run/row_reference.h"
#include "table/streams/output.h"
#include "table/streams/progress.h"
#include "table/text/digits.h"
#include "tabulation/abscissas.h"
#include "tabulation/row.h"
#include "tabulation/rows_ahead.h"

namespace table {

namespace {

// Rows collect here and leave in large writes; to a terminal they leave as
// the progress line is redrawn, so that they show while the table grows.
constexpr size_t kOutputChunk = 1 << 16;
constexpr int64_t kTerminalFlushMs = 100;

// The rows as the driver forms them: the abscissa advances by the rounded
// sum after every row, the last one included, and an overflow ends the
// table after the rows before it.
class RowLoop {
 public:
  RowLoop(const TableValues& v, const RowFormat& format, bool reference, Plots& plots,
          Messages& messages, const Environment& environment);

  // Returns the exit code.
  int run();

 private:
  enum class End { kEnded, kOverflow, kOutOfMemory };  // ended: at the last row, or with no reader

  void start_threads();
  End write_rows();
  void write_row();
  // After a row: the rows written when due, the progress line redrawn;
  // false when the rows find no reader.
  bool pass_on();
  int finish(End end);

  const TableValues& v_;
  const RowFormat format_;
  const bool reference_;
  Plots& plots_;
  Messages& messages_;
  const Environment& environment_;
  const int64_t start_ms_;
  Output out_;
  Progress progress_;
  int64_t flushed_ms_;
  ReferenceGaps reference_gaps_;
  tabulation::RowsAhead ahead_;
  ExactRows exact_rows_;
  double x_;
  int row_ = 1;
  bool in_row_ = true;  // false while the abscissa advances after a row
  size_t complete_;     // the buffer's whole rows
};

RowLoop::RowLoop(const TableValues& v, const RowFormat& format, bool reference, Plots& plots,
                 Messages& messages, const Environment& environment)
    : v_(v),
      format_(format),
      reference_(reference),
      plots_(plots),
      messages_(messages),
      environment_(environment),
      start_ms_(now_ms(environment)),
      // A plot on standard output takes it alone: the rows are not written.
      out_(environment.standard_output, plots.on_standard_output()),
      progress_(v.NI, start_ms_, environment.standard_error_columns),
      flushed_ms_(start_ms_),
      x_(v.XN) {
  append_header(out_.buffer(), format_.separator, reference_);
  complete_ = out_.buffer().size();
}

int RowLoop::run() {
  start_threads();
  const End end = write_rows();
  ahead_.stop();
  exact_rows_.stop();
  messages_.write(progress_.erase());
  out_.flush();
  return finish(end);
}

void RowLoop::start_threads() {
  ahead_.start(v_.XN, v_.DX, v_.NI, v_.EPS);
  // Two threads for the exact integrals: with more, their wake-ups cost more
  // than they save.
  if (reference_)
    exact_rows_.start(v_.XN, v_.DX, v_.NI, v_.A,
                      std::min(tabulation::RowsAhead::usable_cpus() - 1, 2));
}

RowLoop::End RowLoop::write_rows() {
  try {
    console::OverflowUnwinds overflow_unwinds;
    for (;; ++row_) {
      in_row_ = true;
      write_row();
      complete_ = out_.buffer().size();
      in_row_ = false;
      x_ = tabulation::next_abscissa(x_, v_.DX);
      if (row_ == v_.NI || !pass_on()) return End::kEnded;
    }
  } catch (const console::FloatingPointOverflow&) {
    return End::kOverflow;
  } catch (const std::bad_alloc&) {
    out_.buffer().resize(complete_);  // a row cut short stays out
    return End::kOutOfMemory;
  }
}

void RowLoop::write_row() {
  tabulation::RowValue value;
  if (!ahead_.take(static_cast<int16_t>(row_), x_, value))
    value = tabulation::compute_row(x_, v_.EPS);
  if (!reference_) {
    append_row(out_.buffer(), format_, row_, x_, value);
    plots_.add(x_, value);
    return;
  }
  const std::unique_ptr<exact::ExactIntegral> integral = exact_rows_.take(row_, x_);
  const char* problem = nullptr;
  const RowReference reference = row_reference(value, *integral, problem);
  if (problem != nullptr) reference_gaps_.note(row_, x_, problem);
  append_row(out_.buffer(), format_, row_, x_, value, reference.pole != exact::Pole::kNone,
             reference_fields(value, reference));
  plots_.add(x_, value, reference);
}

bool RowLoop::pass_on() {
  const int64_t now = now_ms(environment_);
  if (out_.buffer().size() >= kOutputChunk ||
      (environment_.output_is_terminal && now - flushed_ms_ >= kTerminalFlushMs)) {
    if (environment_.output_is_terminal) messages_.write(progress_.erase());
    out_.flush();
    flushed_ms_ = now;
    complete_ = 0;
    if (out_.failure() != 0) return false;  // no reader: the rest of the table would be lost
  }
  if (environment_.standard_error_is_terminal) {
    // The line fits the terminal as it is now, narrowed or widened.
    if (progress_.due(row_, now)) progress_.resize(standard_error_columns_now(environment_));
    messages_.write(progress_.row_done(row_, now));
  }
  return true;
}

int RowLoop::finish(End end) {
  if (end == End::kOutOfMemory) {
    plots_.abandon();
    return report_out_of_memory(environment_);
  }
  reference_gaps_.tell(messages_);
  if (end == End::kOverflow) {
    plots_.abandon();
    const std::string at = " (x = " + screen_digits(x_) + ")";
    messages_.say(
        "Runtime error 205: " +
        (in_row_ ? "row " + std::to_string(row_) + at
                 : "the step from row " + std::to_string(row_) + at + " to the next abscissa") +
        " left the range of a double");
    return console::kFloatingPointOverflow;
  }
  if (out_.failure() != 0) {
    messages_.say(std::string("cannot write the table: ") + base::system_reason(out_.failure()));
    return 1;
  }
  if (!plots_.finish({v_.XN, v_.XK, v_.A, v_.EPS, v_.NI, format_.digits})) {
    messages_.say(messages_.shown(plots_.failure()));
    return 1;
  }
  return 0;
}

}  // namespace

int run_rows(const TableValues& v, const RowFormat& format, bool reference, Plots& plots,
             Messages& messages, const Environment& environment) {
  set_parameter_a(v.A);
  plots.reserve(v.NI);
  RowLoop loop(v, format, reference, plots, messages, environment);
  return loop.run();
}

}  // namespace table
