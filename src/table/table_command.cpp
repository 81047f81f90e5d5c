#include "table/table_command.h"

#include <new>
#include <string>

#include "table/arguments/command_line.h"
#include "table/arguments/table_values.h"
#include "table/run/convergence.h"
#include "table/run/row_loop.h"
#include "table/streams/output.h"
#include "table/version.h"

namespace table {

namespace {

// Help and version on standard output: 0, or 1 where it cannot be written.
int write_text(const Environment& environment, std::string_view text) {
  Output out(environment.standard_output);
  out.write(text);
  return out.failure() == 0 ? 0 : 1;
}

int run(int argc, const char* const* argv, const Environment& environment) {
  Messages messages(environment);
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.outcome) {
    case CommandLine::Outcome::kHelp:
      return write_text(environment, kHelp);
    case CommandLine::Outcome::kVersion:
      return write_text(environment,
                        std::string(kCommandName) + " " + std::string(kVersion) + "\n");
    case CommandLine::Outcome::kUsageError:
      messages.say(line.problem +
                   (line.culprit.empty() ? "" : ": " + messages.quoted(line.culprit)));
      messages.standard_error().write(kUsage);
      return 2;
    case CommandLine::Outcome::kRun:
      break;
  }
  const Options& options = line.options;
  if (options.convergence) return run_convergence(options, messages, environment);
  const ValueReading reading = read_values(options.values);
  if (reading.problem != ValueProblem::kNone)
    return report_value_problem(reading, options, messages);
  return run_rows(options, reading.values, messages, environment);
}

}  // namespace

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
