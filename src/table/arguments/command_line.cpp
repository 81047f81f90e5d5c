/*
 * Turns argv into a CommandLine. parse_command_line walks the arguments once and sends each either
 * to take_value or, through the kOptions table, to an option's apply function, with one Parse
 * collecting the results. A step that returns false has already recorded its usage error, and the
 * walk ends there. Rules that depend on the whole line, such as how many values are needed, wait
 * for taken_together after the walk, because options and values may come in any order.
 */
#include "table/arguments/command_line.h"

namespace table {

namespace {

// What --help adds to the usage.
constexpr std::string_view kAbout =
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

// The parse so far.
struct Parse {
  CommandLine line;
  // Both the count of values taken and the index where the next one goes.
  size_t values = 0;
  bool options_ended = false;
  bool help = false;
  bool version = false;
  std::string_view extra_value;  // a value beyond the ones --convergence takes
  std::string_view plot_value;   // as typed: a culprit views the arguments, never the options

  Options& options() { return line.options; }

  // A usage error: false, for the caller to stop at.
  bool fail(std::string problem, std::string_view culprit = {}) {
    line.outcome = CommandLine::Outcome::kUsageError;
    line.problem = std::move(problem);
    line.culprit = culprit;
    return false;
  }

  // Five values are let in whatever the options, since --convergence may still follow them. The
  // fourth is remembered so that taken_together can name it: for 1 2 3 4 --convergence the culprit
  // is 4. A sixth value fails here at once.
  bool take_value(std::string_view argument) {
    if (values == options().values.size()) return fail("too many values", argument);
    if (values == 3) extra_value = argument;
    options().values[values++] = argument;
    return true;
  }
};

// An option and what it does. A flag matches its whole argument; an option
// with a value matches its name before "=value", or takes the next argument.
struct Option {
  std::string_view name;
  const char* value_missing;  // the problem when no value follows; nullptr for a flag
  bool (*apply)(Parse& parse, std::string_view value);
};

// An apply function returns false only after calling fail. The flags return their own assignment,
// which sets the field and yields the true that lets the walk go on.
constexpr Option kOptions[] = {
    {"--help", nullptr, [](Parse& p, std::string_view) { return p.help = true; }},
    {"-h", nullptr, [](Parse& p, std::string_view) { return p.help = true; }},
    {"--version", nullptr, [](Parse& p, std::string_view) { return p.version = true; }},
    {"--tsv", nullptr,
     [](Parse& p, std::string_view) {
       p.options().separator = Separator::kTab;
       return true;
     }},
    {"--log-y", nullptr, [](Parse& p, std::string_view) { return p.options().log_y = true; }},
    {"--reference", nullptr,
     [](Parse& p, std::string_view) { return p.options().reference = true; }},
    {"--convergence", nullptr,
     [](Parse& p, std::string_view) { return p.options().convergence = true; }},
    {"--digits", "--digits needs a value",
     [](Parse& p, std::string_view value) {
       if (value == "screen") {
         p.options().digits = Digits::kScreen;
       } else if (value == "exact") {
         p.options().digits = Digits::kExact;
       } else {
         return p.fail("--digits takes screen or exact", value);
       }
       return true;
     }},
    {"--plot", "--plot needs a file",
     [](Parse& p, std::string_view value) {
       // The options own a copy of the path, while plot_value keeps viewing argv. A culprit that
       // viewed plot_path would dangle once the CommandLine is returned and the Parse is gone.
       p.options().plot_path = std::string(value);
       p.plot_value = value;
       return p.options().plot = true;
     }},
    {"--plot-error", "--plot-error needs a file",
     [](Parse& p, std::string_view value) {
       p.options().plot_error_path = std::string(value);
       return p.options().plot_error = true;
     }},
};

// The option argv[at] names, and its value, from "=value" or the next
// argument (at then moves on to it); false after a usage error.
bool take_option(Parse& parse, int& at, int argc, const char* const* argv) {
  const std::string_view argument = argv[at];
  // Without an equals sign find gives npos, and substr then yields the whole argument, so name and
  // argument are equal.
  const std::string_view name = argument.substr(0, argument.find('='));
  for (const Option& option : kOptions) {
    if (option.value_missing == nullptr) {
      // Compared with the whole argument, not with name, so --tsv=1 matches no flag and ends as an
      // unknown option.
      if (argument == option.name) return option.apply(parse, {});
      continue;
    }
    if (name != option.name) continue;
    // The split is at the first equals sign: --plot=a=b.svg has a name of 6 characters and the
    // value a=b.svg from position 7. A bare --plot= gives an empty value and does not take the
    // next argument.
    if (argument.size() > name.size()) return option.apply(parse, argument.substr(name.size() + 1));
    if (at + 1 >= argc) return parse.fail(option.value_missing);
    // Moving at, the caller's loop index, keeps the value from being parsed again as an argument
    // of its own. It is taken as it stands, even when it begins with dashes.
    return option.apply(parse, argv[++at]);
  }
  return parse.fail("unknown option", argument);
}

// The values and options that must go together; false after a usage error.
bool taken_together(Parse& parse) {
  Options& options = parse.options();
  if (options.convergence) {
    // Tested before the general count so that a fourth or fifth value is reported with its
    // culprit; what reaches the next test has fewer than three.
    if (parse.values > 3) return parse.fail("too many values", parse.extra_value);
    if (parse.values != 3) return parse.fail("three values are needed with --convergence: X a Eps");
    if (options.plot || options.plot_error || options.log_y)
      return parse.fail("--convergence draws no plot");
    // Set only after the plot options have been refused, so the plot checks further down find
    // nothing to object to in a convergence line.
    options.reference = true;
  } else if (parse.values != options.values.size()) {
    // This can only mean too few, since take_value has already refused a sixth value.
    return parse.fail("five values are needed: Xn Xk N a Eps");
  }
  if (options.log_y && !options.plot) return parse.fail("--log-y needs --plot");
  if (options.plot_error && !options.reference) return parse.fail("--plot-error needs --reference");
  if (options.plot && options.plot_error && options.plot_path == options.plot_error_path)
    return parse.fail("--plot and --plot-error name the same file", parse.plot_value);
  return true;
}

}  // namespace

// kUsage ends with a newline and kAbout begins with one, which leaves one blank line between them.
std::string help_text() { return std::string(kUsage) + std::string(kAbout); }

CommandLine parse_command_line(int argc, const char* const* argv) {
  Parse parse;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (parse.options_ended || !(argument.starts_with("--") || argument == "-h")) {
      if (!parse.take_value(argument)) return parse.line;
    } else if (argument == "--") {
      // From here on even an argument such as --tsv is a value, and so is a second lone --.
      parse.options_ended = true;
    } else if (!take_option(parse, at, argc, argv)) {
      return parse.line;
    }
  }
  CommandLine& line = parse.line;
  // Help wins over version, and both skip taken_together, so --help needs no values. A usage error
  // met during the walk has returned before this point, so --help followed by an unknown option is
  // still an error.
  if (parse.help) {
    line.outcome = CommandLine::Outcome::kHelp;
  } else if (parse.version) {
    line.outcome = CommandLine::Outcome::kVersion;
  } else if (taken_together(parse)) {
    line.outcome = CommandLine::Outcome::kRun;
  }
  // When taken_together fails, the outcome, problem and culprit are those that fail recorded.
  return line;
}

}  // namespace table
