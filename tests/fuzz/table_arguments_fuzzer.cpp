// The table command's command line on arbitrary arguments (the input split at
// zero bytes): parsing and the value checks never crash or hang, a table is
// made only from values the dialogue would accept, and an argument shown in a
// message carries no control character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "table/arguments/command_line.h"
#include "table/arguments/table_values.h"
#include "table/streams/terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1, "integral_method_pryamoug-table");
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);
  if (arguments.size() > 16) return -1;
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  const table::TerminalText text;
  for (const std::string& argument : arguments)
    for (unsigned char c : text.shown(argument)) FUZZ_CHECK(c >= 0x20 && c != 0x7F);

  const table::CommandLine line =
      table::parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
  // The culprit of a usage error views the arguments, which outlive the
  // parse (ASan sees a view into anything else).
  if (line.outcome == table::CommandLine::Outcome::kUsageError)
    for (unsigned char c : text.shown(line.culprit)) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  if (line.outcome != table::CommandLine::Outcome::kRun) return 0;
  FUZZ_CHECK(!line.options.plot_error || line.options.reference);
  if (line.options.convergence) {
    const table::ValueReading point = table::read_point_values(
        {line.options.values[0], line.options.values[1], line.options.values[2]});
    const int code = table::exit_code_for(point.problem);
    FUZZ_CHECK(code == 0 || code == 106 || code == 205);
    FUZZ_CHECK(point.problem == table::ValueProblem::kNone ||
               (point.argument >= 0 && point.argument <= 2 &&
                (point.value == table::Value::kX || point.value == table::Value::kA ||
                 point.value == table::Value::kEps)));
    FUZZ_CHECK(point.problem != table::ValueProblem::kNone ||
               (std::isfinite(point.values.XN) && std::isfinite(point.values.A) &&
                std::isfinite(point.values.EPS)));
    return 0;
  }
  const table::ValueReading reading = table::read_values(line.options.values);
  const int code = table::exit_code_for(reading.problem);
  FUZZ_CHECK(code == 0 || code == 1 || code == 106 || code == 201 || code == 205);
  if (reading.problem != table::ValueProblem::kNone) {
    FUZZ_CHECK(reading.value != table::Value::kNone && reading.value != table::Value::kX);
    FUZZ_CHECK(reading.value == table::Value::kStep
                   ? reading.argument == -1
                   : reading.argument >= 0 && reading.argument <= 4);
    return 0;
  }
  const table::TableValues& v = reading.values;
  FUZZ_CHECK(v.NI >= 1 && v.NI <= 32767);
  FUZZ_CHECK(std::isfinite(v.XN) && std::isfinite(v.XK) && std::isfinite(v.A) &&
             std::isfinite(v.EPS) && std::isfinite(v.DX));
  FUZZ_CHECK(v.XK >= v.XN && v.DX >= 0);
  FUZZ_CHECK(v.NI > 1 || v.DX == 0);
  return 0;
}
