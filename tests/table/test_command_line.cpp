// The table command's command line in this process: rows of arguments, each
// with the options it gives or the problem it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/arguments/command_line.h"

namespace {

// What the parse gives, in one line: the outcome, then the values between
// bars and the options that differ from the defaults, or the problem and its
// culprit.
std::string parsed(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"integral_method_pryamoug-table"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const table::CommandLine line =
      table::parse_command_line(static_cast<int>(arguments.size() + 1), argv.data());
  using Outcome = table::CommandLine::Outcome;
  switch (line.outcome) {
    case Outcome::kHelp:
      return "help";
    case Outcome::kVersion:
      return "version";
    case Outcome::kUsageError:
      return "usage: " + line.problem +
             (line.culprit.empty() ? "" : " [" + std::string(line.culprit) + "]");
    case Outcome::kRun:
      break;
  }
  const table::Options& o = line.options;
  std::string text = "run: ";
  for (std::string_view value : o.values) text += std::string(value) + "|";
  text.pop_back();
  if (o.separator == table::Separator::kTab) text += " tsv";
  if (o.digits == table::Digits::kExact) text += " exact";
  if (o.plot) text += " plot=" + o.plot_path;
  if (o.log_y) text += " log-y";
  if (o.reference) text += " reference";
  if (o.plot_error) text += " plot-error=" + o.plot_error_path;
  if (o.convergence) text += " convergence";
  return text;
}

struct Row {
  std::vector<std::string> arguments;
  std::string expected;
};

TEST(CommandLine, ArgumentsGiveOptionsOrAProblem) {
  const Row rows[] = {
      {{"0", "1", "2", "3", "4"}, "run: 0|1|2|3|4"},
      // Options anywhere, with "=value" or the next argument; negative values need no "--".
      {{"--tsv", "-1", "1", "2", "--digits=exact", "3", "-4"}, "run: -1|1|2|3|-4 tsv exact"},
      {{"0", "1", "2", "3", "4", "--plot", "a b.svg", "--log-y"},
       "run: 0|1|2|3|4 plot=a b.svg log-y"},
      {{"0", "1", "2", "3", "4", "--reference", "--plot-error=e.svg", "--plot=-"},
       "run: 0|1|2|3|4 plot=- reference plot-error=e.svg"},
      {{"0", "1", "2", "3", "--", "--4"}, "run: 0|1|2|3|--4"},
      // The sums of one row: three values, the reference always.
      {{"--convergence", "0.5", "1", "1e-6"}, "run: 0.5|1|1e-6|| reference convergence"},
      {{"--version", "--bogus"}, "usage: unknown option [--bogus]"},
      {{"0", "--help", "--version"}, "help"},
      {{"-h"}, "help"},
      {{"--version", "x"}, "version"},
      {{"0", "1", "2", "3"}, "usage: five values are needed: Xn Xk N a Eps"},
      {{"0", "1", "2", "3", "4", "5"}, "usage: too many values [5]"},
      {{"0", "1", "2", "3", "4", "-h5"}, "usage: too many values [-h5]"},
      {{"0", "1", "2", "3", "4", "--digits"}, "usage: --digits needs a value"},
      {{"0", "1", "2", "3", "4", "--digits", "more"},
       "usage: --digits takes screen or exact [more]"},
      {{"0", "1", "2", "3", "4", "--plot"}, "usage: --plot needs a file"},
      {{"0", "1", "2", "3", "4", "--log-y"}, "usage: --log-y needs --plot"},
      {{"0", "1", "2", "3", "4", "--plot-error", "e.svg"}, "usage: --plot-error needs --reference"},
      {{"0", "1", "2", "3", "4", "--reference", "--plot", "p.svg", "--plot-error", "p.svg"},
       "usage: --plot and --plot-error name the same file [p.svg]"},
      {{"--convergence", "0", "1"}, "usage: three values are needed with --convergence: X a Eps"},
      {{"--convergence", "0", "1", "2", "3"}, "usage: too many values [3]"},
      {{"--convergence", "0", "1", "2", "--plot", "p.svg"}, "usage: --convergence draws no plot"},
  };
  for (const Row& row : rows) {
    std::string typed;
    for (const std::string& argument : row.arguments) typed += " " + argument;
    EXPECT_EQ(parsed(row.arguments), row.expected) << typed;
  }
}

}  // namespace
