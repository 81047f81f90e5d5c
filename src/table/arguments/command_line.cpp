#include "table/arguments/command_line.h"

#include <cstring>

namespace table {

const std::string_view kHelp =
    "usage: integral_method_pryamoug-table Xn Xk N a Eps [--tsv] [--digits screen|exact]"
    " [--plot FILE.svg [--log-y]] [--reference [--plot-error FILE.svg]]\n"
    "       integral_method_pryamoug-table --convergence X a Eps [--tsv]"
    " [--digits screen|exact]\n"
    "\n"
    "Tabulates y(x) = x*S(x) + e^x + a, S(x) the integral from 1 to 5 of ln z / (a*z + x),\n"
    "at N evenly spaced abscissas from Xn to Xk, as the interactive program does, and\n"
    "writes the rows to standard output: i,x,y,intervals,status.\n"
    "\n"
    "  --tsv              tabs between the columns instead of commas\n"
    "  --digits screen    numbers as the program's table shows them (the default)\n"
    "  --digits exact     the shortest digits that read back to the same double\n"
    "  --plot FILE.svg    also draw y over x into FILE.svg\n"
    "  --log-y            a logarithmic y axis in the plot (values <= 0 left out)\n"
    "  --reference        four more columns, S,S_exact,S_error,y_exact: the trapezoid\n"
    "                     value, the exact integral, S less it, and y from it, each\n"
    "                     the double nearest the true value; status pole where\n"
    "                     a*z + x vanishes inside [1, 5]; the plot draws the exact\n"
    "                     curve too\n"
    "  --plot-error FILE.svg\n"
    "                     with --reference: draw |S_error| over x, with a line at Eps\n"
    "  --convergence X a Eps\n"
    "                     the sums of the row at X instead of a table:\n"
    "                     N,S,difference,S_error for N = 1, 2, ... up to its count;\n"
    "                     the difference is signed, S(N) - S(N-1), and the rule\n"
    "                     compares its absolute value with Eps\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "\n"
    "Exit status: 0 the table was written; 1 no table (reversed interval, N <= 0, a file\n"
    "that cannot be written); 2 a wrong command line; 106 a value is not a number;\n"
    "201 N outside -32768 .. 32767; 203 not enough memory; 205 a value left the range\n"
    "of a double.\n";

namespace {

// "--name=value" or "--name value": the value, or false when none follows.
bool option_value(std::string_view argument, std::string_view name, int& at, int argc,
                  const char* const* argv, std::string_view& value) {
  if (argument.size() > name.size()) {
    value = argument.substr(name.size() + 1);
    return true;
  }
  if (at + 1 >= argc) return false;
  value = argv[++at];
  return true;
}

// The option's name without "=value".
std::string_view option_name(std::string_view argument) {
  return argument.substr(0, argument.find('='));
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  Options& options = line.options;
  size_t values = 0;
  bool options_ended = false;
  auto fail = [&](std::string problem, std::string_view culprit = {}) {
    line.outcome = CommandLine::Outcome::kUsageError;
    line.problem = std::move(problem);
    line.culprit = culprit;
    return line;
  };
  bool help = false;
  bool version = false;
  std::string_view extra_value;  // a value beyond the ones --convergence takes
  std::string_view plot_value;   // as typed: a culprit views the arguments, never the options
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    const bool is_option = !options_ended && (argument.starts_with("--") || argument == "-h");
    if (!is_option) {
      if (values == options.values.size()) return fail("too many values", argument);
      if (values == 3) extra_value = argument;
      options.values[values++] = argument;
      continue;
    }
    const std::string_view name = option_name(argument);
    std::string_view value;
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--tsv") {
      options.separator = Separator::kTab;
    } else if (argument == "--log-y") {
      options.log_y = true;
    } else if (argument == "--reference") {
      options.reference = true;
    } else if (argument == "--convergence") {
      options.convergence = true;
    } else if (name == "--digits") {
      if (!option_value(argument, name, at, argc, argv, value))
        return fail("--digits needs a value");
      if (value == "screen") {
        options.digits = Digits::kScreen;
      } else if (value == "exact") {
        options.digits = Digits::kExact;
      } else {
        return fail("--digits takes screen or exact", value);
      }
    } else if (name == "--plot") {
      if (!option_value(argument, name, at, argc, argv, value)) return fail("--plot needs a file");
      options.plot = true;
      options.plot_path = std::string(value);
      plot_value = value;
    } else if (name == "--plot-error") {
      if (!option_value(argument, name, at, argc, argv, value))
        return fail("--plot-error needs a file");
      options.plot_error = true;
      options.plot_error_path = std::string(value);
    } else {
      return fail("unknown option", argument);
    }
  }
  if (help) {
    line.outcome = CommandLine::Outcome::kHelp;
    return line;
  }
  if (version) {
    line.outcome = CommandLine::Outcome::kVersion;
    return line;
  }
  if (options.convergence) {
    if (values > 3) return fail("too many values", extra_value);
    if (values != 3) return fail("three values are needed with --convergence: X a Eps");
    if (options.plot || options.plot_error || options.log_y)
      return fail("--convergence draws no plot");
    options.reference = true;
  } else if (values != options.values.size()) {
    return fail("five values are needed: Xn Xk N a Eps");
  }
  if (options.log_y && !options.plot) return fail("--log-y needs --plot");
  if (options.plot_error && !options.reference) return fail("--plot-error needs --reference");
  if (options.plot && options.plot_error && options.plot_path == options.plot_error_path)
    return fail("--plot and --plot-error name the same file", plot_value);
  line.outcome = CommandLine::Outcome::kRun;
  return line;
}

}  // namespace table
