// The command line of the table command: five values and a few options.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "table/text/digits.h"
#include "table/text/row_text.h"

namespace table {

struct Options {
  // Xn, Xk, N, a, Eps as typed; with --convergence X, a, Eps in the first three.
  std::array<std::string_view, 5> values;
  Separator separator = Separator::kComma;
  Digits digits = Digits::kScreen;
  bool plot = false;
  std::string plot_path;  // a plain path, never expanded
  bool log_y = false;
  bool reference = false;  // the exact integral beside every row
  bool plot_error = false;
  std::string plot_error_path;
  bool convergence = false;  // the sums of one row instead of a table
};

struct CommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };
  Outcome outcome = Outcome::kUsageError;
  Options options;
  std::string problem;       // what is wrong, for a usage error (ASCII)
  std::string_view culprit;  // the argument it concerns, as typed; may be empty
};

// Options are the arguments that begin with "--" (and -h); everything else is
// one of the five values (three with --convergence), so negative numbers need
// no "--". A lone "--" ends the options.
CommandLine parse_command_line(int argc, const char* const* argv);

inline constexpr std::string_view kUsage =
    "usage: integral_method_pryamoug-table Xn Xk N a Eps [--tsv] [--digits screen|exact]"
    " [--plot FILE.svg [--log-y]] [--reference [--plot-error FILE.svg]]\n"
    "       integral_method_pryamoug-table --convergence X a Eps [--tsv]"
    " [--digits screen|exact]\n";

// The text of --help: the usage, then what the command does and what each
// option does.
std::string help_text();

}  // namespace table
