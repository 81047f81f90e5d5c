#include "table/table_command.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_866.h"
#include "console/runtime_error.h"
#include "table/command_line.h"
#include "table/exact_integral.h"
#include "table/exact_rows.h"
#include "table/plot_file.h"
#include "table/progress.h"
#include "table/row_text.h"
#include "table/svg_plot.h"
#include "table/table_values.h"
#include "table/version.h"
#include "tabulation/integrand.h"
#include "tabulation/refinement.h"
#include "tabulation/row.h"
#include "tabulation/rows_ahead.h"

namespace table {

namespace {

using base::CP866;

// The dialogue's own messages for the two values that make no table.
constexpr auto kReversedInterval = CP866("Конечное значение Х не может быть меньше начального!");
constexpr auto kCountNotPositive = CP866("Значение N должно быть больше нуля!");

// Rows collect here and leave in large writes; to a terminal they leave as
// the progress line is redrawn, so that they show while the table grows.
constexpr size_t kOutputChunk = 1 << 16;
constexpr int64_t kTerminalFlushMs = 100;

int64_t monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whole writes to a descriptor, a full non-blocking one waited for; the first
// failure is kept and later writes are dropped. A discarding output writes
// nothing at all.
class Output {
 public:
  explicit Output(int fd, bool discarding = false) : fd_(fd), discarding_(discarding) {}

  std::string& buffer() { return buffer_; }

  void write(std::string_view text) {
    buffer_ += text;
    flush();
  }

  void flush() {
    if (!discarding_ && error_ == 0 && !write_all(fd_, buffer_)) error_ = errno;
    buffer_.clear();
  }

  int error() const { return error_; }

 private:
  int fd_;
  bool discarding_;
  std::string buffer_;
  int error_ = 0;
};

class Messages {
 public:
  explicit Messages(const Environment& environment)
      : errors_(environment.err_fd), text_(environment.text) {}

  // One line on standard error, after the command's name. The text is
  // already in the terminal's encoding.
  void say(std::string_view line) {
    errors_.write(std::string(kCommandName) + ": " + std::string(line) + "\n");
  }
  void say_cp866(std::string_view bytes) { say(text_.from_cp866(bytes)); }
  // An argument as typed, quoted and made harmless.
  std::string quoted(std::string_view typed) const { return "\"" + text_.shown(typed) + "\""; }
  std::string shown(std::string_view typed) const { return text_.shown(typed); }

  Output& errors() { return errors_; }

 private:
  Output errors_;
  const TerminalText& text_;
};

int report_value_problem(const ValueReading& reading, const Options& options, Messages& messages) {
  const int code = exit_code_for(reading.problem);
  const std::string number = "Runtime error " + std::to_string(code) + ": ";
  const std::string_view name =
      options.convergence ? kPointValueNames[reading.argument] : kValueNames[reading.argument];
  const std::string typed =
      reading.argument < 5 ? messages.quoted(options.values[reading.argument]) : std::string();
  switch (reading.problem) {
    case ValueProblem::kNone:
      break;
    case ValueProblem::kNotANumber:
      messages.say(number + std::string(name) + " " + typed + " is not a number");
      break;
    case ValueProblem::kOverflow:
      if (reading.argument < 5) {
        messages.say(number + std::string(name) + " " + typed + " is beyond the range of a double");
      } else {
        messages.say(number + "the step (Xk - Xn) / (N - 1) is beyond the range of a double");
      }
      break;
    case ValueProblem::kCountOutOfRange:
      messages.say(number + "N " + typed + " lies outside -32768 .. 32767");
      break;
    case ValueProblem::kReversedInterval:
      messages.say_cp866(kReversedInterval);
      break;
    case ValueProblem::kCountNotPositive:
      messages.say_cp866(kCountNotPositive);
      break;
  }
  return code;
}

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
RowReference row_reference(const tabulation::RowValue& value, ExactIntegral& exact,
                           const char*& problem) {
  RowReference reference{exact.pole(), exact.S(), std::nullopt, exact.y()};
  if (value.ERR == 0) reference.S_error = exact.error_of(value.S);
  problem = exact.problem();
  if (problem == nullptr && reference.S_exact && !reference.y_exact)
    problem = "y_exact beyond the range of a double";
  return reference;
}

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
  ExactIntegral exact(x, v.A);

  tabulation::RowValue row;
  bool overflowed = false;
  try {
    console::OverflowUnwinds overflow_unwinds;
    tabulation::COUNT(x, v.EPS, row.N, row.ERR, row.S);
  } catch (const console::FloatingPointOverflow&) {
    overflowed = true;  // the sum that overflows ends the listing below
  }
  const int last = overflowed ? 499 : stopped_at(row);

  Output out(environment.out_fd);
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
          exact.error_of(sum));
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
  if (out.error() != 0) {
    messages.say(std::string("cannot write the listing: ") + std::strerror(out.error()));
    return 1;
  }
  if (discontinuity)
    messages.say(at + ": the sum with " + std::to_string(count) + " interval" +
                 (count == 1 ? "" : "s") +
                 " meets a zero denominator at a node; the row is a discontinuity");
  if (exact.pole() == Pole::kInside)
    messages.say(at +
                 ": a*z + x vanishes inside [1, 5]; S_error is measured against the "
                 "principal value");
  if (exact.problem() != nullptr) messages.say(at + ": no exact value, " + exact.problem());
  return 0;
}

// Memory that cannot be had: a fixed message, which needs none.
int report_out_of_memory(const Environment& environment) {
  static constexpr std::string_view kMessage =
      "integral_method_pryamoug-table: Runtime error 203: not enough memory\n";
  if (environment.err_is_terminal) write_all(environment.err_fd, "\r\x1b[K");
  write_all(environment.err_fd, kMessage);
  return kOutOfMemory;
}

// The width of the terminal on standard error now; 0 when unknown.
int terminal_columns(int fd) {
  struct winsize size;
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

int run(int argc, const char* const* argv, const Environment& environment);

}  // namespace

int run_table_command(int argc, const char* const* argv, const Environment& environment) {
  try {
    return run(argc, argv, environment);
  } catch (const std::bad_alloc&) {
    // The plot's file, the workers and the buffers are given up on the way
    // here; the rows written stay written.
    return report_out_of_memory(environment);
  }
}

Environment process_environment() {
  Environment environment;
  environment.out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  environment.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  if (environment.err_is_terminal) environment.err_columns = terminal_columns(STDERR_FILENO);
  environment.text = TerminalText::from_locale();
  return environment;
}

namespace {

int run(int argc, const char* const* argv, const Environment& environment) {
  Messages messages(environment);
  const CommandLine line = parse_command_line(argc, argv);
  if (line.outcome == CommandLine::Outcome::kHelp) {
    Output out(environment.out_fd);
    out.write(kHelp);
    return out.error() == 0 ? 0 : 1;
  }
  if (line.outcome == CommandLine::Outcome::kVersion) {
    Output out(environment.out_fd);
    out.write(std::string(kCommandName) + " " + std::string(kVersion) + "\n");
    return out.error() == 0 ? 0 : 1;
  }
  if (line.outcome == CommandLine::Outcome::kUsageError) {
    messages.say(line.problem + (line.culprit.empty() ? "" : ": " + messages.quoted(line.culprit)));
    messages.errors().write(kUsage);
    return 2;
  }
  const Options& options = line.options;
  if (options.convergence) return run_convergence(options, messages, environment);
  const ValueReading reading = read_values(options.values);
  if (reading.problem != ValueProblem::kNone)
    return report_value_problem(reading, options, messages);
  const TableValues& v = reading.values;

  // The plots' files are made before the table, so that a path that cannot
  // be written fails at once rather than after the whole table. Standard
  // output takes one plot at most.
  PlotFile plot_file, error_file;
  if (options.plot && !plot_file.open(options.plot_path, environment.out_fd)) {
    messages.say(messages.shown(plot_file.error()));
    return 1;
  }
  if (options.plot_error && !error_file.open(options.plot_error_path, environment.out_fd)) {
    messages.say(messages.shown(error_file.error()));
    return 1;
  }
  if (plot_file.same_file(error_file)) {
    messages.say(plot_file.is_standard_output()
                     ? "--plot and --plot-error both go to standard output"
                     : "--plot and --plot-error name the same file: " +
                           messages.quoted(options.plot_error_path));
    messages.errors().write(kUsage);
    return 2;
  }

  int64_t (*clock_ms)() = environment.clock_ms != nullptr ? environment.clock_ms : monotonic_ms;
  const int64_t start_ms = clock_ms();
  // A plot on standard output takes it alone: the rows are not written.
  Output out(environment.out_fd, plot_file.is_standard_output() || error_file.is_standard_output());
  append_header(out.buffer(), options.separator, options.reference);
  std::vector<PlotPoint> points;
  if (options.plot) points.reserve(static_cast<size_t>(v.NI));
  std::vector<ErrorPoint> error_points;
  if (options.plot_error) error_points.reserve(static_cast<size_t>(v.NI));
  ReferenceGaps reference_gaps;
  Progress progress(v.NI, start_ms, environment.err_columns);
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
        const std::unique_ptr<ExactIntegral> exact = exact_rows.take(row, x);
        const char* problem = nullptr;
        const RowReference reference = row_reference(value, *exact, problem);
        if (problem != nullptr) reference_gaps.note(row, x, problem);
        append_row(out.buffer(), options.separator, options.digits, row, x, value, &reference);
        const bool pole = reference.pole != Pole::kNone;
        if (options.plot)
          points.push_back({.x = x,
                            .y = value.value,
                            .discontinuity = value.ERR != 0,
                            .has_exact = reference.y_exact.has_value(),
                            .exact = reference.y_exact.value_or(0),
                            .pole = pole});
        if (options.plot_error)
          error_points.push_back({.x = x,
                                  .error = reference.S_error.value_or(0),
                                  .has_error = reference.S_error.has_value(),
                                  .discontinuity = value.ERR != 0,
                                  .pole = pole});
      } else {
        append_row(out.buffer(), options.separator, options.digits, row, x, value);
        if (options.plot)
          points.push_back({.x = x, .y = value.value, .discontinuity = value.ERR != 0});
      }
      complete = out.buffer().size();
      in_row = false;
      x = console::store_real(static_cast<long double>(x) + v.DX);
      if (row == v.NI) break;

      const int64_t now = clock_ms();
      if (out.buffer().size() >= kOutputChunk ||
          (environment.out_is_terminal && now - flushed_ms >= kTerminalFlushMs)) {
        if (environment.out_is_terminal) messages.errors().write(progress.erase());
        out.flush();
        flushed_ms = now;
        complete = 0;
        if (out.error() != 0) break;  // no reader: the rest of the table would be lost
      }
      if (environment.err_is_terminal) {
        // The line fits the terminal as it is now, narrowed or widened.
        if (progress.due(row, now))
          progress.resize(environment.err_columns_now != nullptr
                              ? environment.err_columns_now()
                              : terminal_columns(environment.err_fd));
        messages.errors().write(progress.row_done(row, now));
        erase_line_on_signal(progress.showing());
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
  messages.errors().write(progress.erase());
  erase_line_on_signal(false);
  out.flush();
  if (out_of_memory) {
    plot_file.abandon();
    error_file.abandon();
    return report_out_of_memory(environment);
  }
  reference_gaps.tell(messages);

  if (overflowed) {
    plot_file.abandon();
    error_file.abandon();
    const std::string at = " (x = " + screen_digits(x) + ")";
    messages.say("Runtime error 205: " +
                 (in_row
                      ? "row " + std::to_string(row) + at
                      : "the step from row " + std::to_string(row) + at + " to the next abscissa") +
                 " left the range of a double");
    return console::kFloatingPointOverflow;
  }
  if (out.error() != 0) {
    messages.say(std::string("cannot write the table: ") + std::strerror(out.error()));
    return 1;
  }
  const PlotTitle title{v.XN, v.XK, v.A, v.EPS, v.NI, options.digits};
  if (options.plot && !plot_file.finish(svg_plot(points, title, options.log_y))) {
    messages.say(messages.shown(plot_file.error()));
    return 1;
  }
  if (options.plot_error && !error_file.finish(error_plot(error_points, title))) {
    messages.say(messages.shown(error_file.error()));
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace table
