/*
 * Carries the table command from its arguments to an exit code. run parses the command line,
 * answers help and version at once, and otherwise hands the options to run_table or run_listing.
 * Both read the values first, so a bad value is reported before a plot file is opened or a row
 * computed. Problems found on the way are told through one Messages object and returned as exit
 * codes, while exhausted memory arrives as an exception in run_table_command.
 */
#include "table/table_command.h"

#include <new>
#include <span>
#include <string>

#include "base/code_page_866.h"
#include "table/arguments/command_line.h"
#include "table/arguments/table_values.h"
#include "table/run/convergence.h"
#include "table/run/plots.h"
#include "table/run/row_loop.h"
#include "table/streams/messages.h"
#include "table/streams/output.h"
#include "table/version.h"

namespace table {

namespace {

using base::CP866;

// The dialogue's own messages for the two values that make no table.
constexpr auto kReversedInterval = CP866("Конечное значение Х не может быть меньше начального!");
constexpr auto kCountNotPositive = CP866("Значение N должно быть больше нуля!");

// Also returned when the two plots ask for the same destination, which shows only when they are
// opened.
constexpr int kUsageError = 2;

// Help and version on standard output: 0, or 1 where it cannot be written.
int write_text(int fd, std::string_view text) {
  // The outcome is read from failure() after the write; whatever its code, the exit code is 1.
  Output out(fd);
  out.write(text);
  return out.failure() == 0 ? 0 : 1;
}

// The problem comes first, then the usage text; the result is returned so that callers can report
// and leave in one statement.
int usage_error(Messages& messages, const std::string& problem) {
  messages.say(problem);
  messages.write(kUsage);
  return kUsageError;
}

// What is wrong with the values, as the dialogue or its run-time error says
// it, the value as typed; returns the exit code.
int report_value_problem(const ValueReading& reading, std::span<const std::string_view> typed,
                         Messages& messages) {
  // The same number serves as the exit code and, in the messages that begin with "Runtime error",
  // as the number shown. The two code page 866 messages leave it out.
  const int code = exit_code_for(reading.problem);
  const std::string number = "Runtime error " + std::to_string(code) + ": ";
  const std::string name(value_name(reading.value));
  // argument is an index into typed, negative when no single argument is to blame; the test keeps
  // it from being used as an index then.
  const std::string value = reading.argument >= 0 ? messages.quoted(typed[reading.argument]) : "";
  switch (reading.problem) {
    // Both callers rule this out before calling.
    case ValueProblem::kNone:
      break;
    case ValueProblem::kNotANumber:
      messages.say(number + name + " " + value + " is not a number");
      break;
    case ValueProblem::kOverflow:
      // The step is computed from Xk, Xn and N, so its message shows the formula in place of a
      // typed value.
      if (reading.value != Value::kStep) {
        messages.say(number + name + " " + value + " is beyond the range of a double");
      } else {
        messages.say(number + "the step (Xk - Xn) / (N - 1) is beyond the range of a double");
      }
      break;
    case ValueProblem::kCountOutOfRange:
      messages.say(number + "N " + value + " lies outside -32768 .. 32767");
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

// The values are matched by position: the separator comes first, then the digits.
RowFormat row_format(const Options& options) { return {options.separator, options.digits}; }

// The plots' files, before the first row; 0, or the exit code after the
// message: 1 for a file that cannot be written, 2 for both in one place.
int open_plots(Plots& plots, const Options& options, Messages& messages, int standard_output) {
  const PlotRequest request{.plot = options.plot,
                            .plot_path = options.plot_path,
                            .log_y = options.log_y,
                            .error_plot = options.plot_error,
                            .error_plot_path = options.plot_error_path};
  // Each refusal returns from inside the switch, so the 0 below is reached only when the plots are
  // open.
  switch (plots.open(request, standard_output)) {
    case Plots::Opened::kOpen:
      break;
    case Plots::Opened::kCannotWrite:
      messages.say(messages.shown(plots.failure()));
      return 1;
    case Plots::Opened::kBothOnStandardOutput:
      return usage_error(messages, "--plot and --plot-error both go to standard output");
    case Plots::Opened::kSameFile:
      return usage_error(messages, "--plot and --plot-error name the same file: " +
                                       messages.quoted(options.plot_error_path));
  }
  return 0;
}

int run_table(const Options& options, Messages& messages, const Environment& environment) {
  const ValueReading reading = read_values(options.values);
  if (reading.problem != ValueProblem::kNone)
    return report_value_problem(reading, options.values, messages);
  // A local object, so it is destroyed on each way out of here: a refused plot, the end of the
  // rows or an exception.
  Plots plots;
  if (const int code = open_plots(plots, options, messages, environment.standard_output); code != 0)
    return code;
  return run_rows(reading.values, row_format(options), options.reference, plots, messages,
                  environment);
}

// Works from the first three values only and opens no plots.
int run_listing(const Options& options, Messages& messages, const Environment& environment) {
  const std::array<std::string_view, 3> typed = {options.values[0], options.values[1],
                                                 options.values[2]};
  const ValueReading reading = read_point_values(typed);
  // The report gets the same three-element array that was read, because reading.argument counts
  // within it.
  if (reading.problem != ValueProblem::kNone) return report_value_problem(reading, typed, messages);
  return run_convergence(reading.values, row_format(options), messages,
                         environment.standard_output);
}

int run(int argc, const char* const* argv, const Environment& environment) {
  // Made before the parsing, so that a usage error already has somewhere to go.
  Messages messages(environment);
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.outcome) {
    case CommandLine::Outcome::kHelp:
      return write_text(environment.standard_output, help_text());
    case CommandLine::Outcome::kVersion:
      return write_text(environment.standard_output,
                        std::string(kCommandName) + " " + std::string(kVersion) + "\n");
    case CommandLine::Outcome::kUsageError:
      // With a culprit the message reads "problem: culprit", the culprit quoted; without one the
      // problem stands alone.
      return usage_error(
          messages,
          line.problem + (line.culprit.empty() ? "" : ": " + messages.quoted(line.culprit)));
    case CommandLine::Outcome::kRun:
      break;
  }
  // Only kRun gets here, as the other outcomes have returned.
  return line.options.convergence ? run_listing(line.options, messages, environment)
                                  : run_table(line.options, messages, environment);
}

}  // namespace

// The Messages object lives inside run and is gone once the exception reaches the handler, so the
// report is made from environment alone.
int run_table_command(int argc, const char* const* argv, const Environment& environment) {
  try {
    return run(argc, argv, environment);
  } catch (const std::bad_alloc&) {
    // The plots' files, the workers and the buffers are given up on the way
    // here; the rows written stay written.
    return report_out_of_memory(environment);
  }
}

}  // namespace table
