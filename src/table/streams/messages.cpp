#include "table/streams/messages.h"

#include "base/code_page_866.h"
#include "base/write_all.h"
#include "table/streams/progress.h"

namespace table {

namespace {

using base::CP866;

// The dialogue's own messages for the two values that make no table.
constexpr auto kReversedInterval = CP866("Конечное значение Х не может быть меньше начального!");
constexpr auto kCountNotPositive = CP866("Значение N должно быть больше нуля!");

}  // namespace

void Messages::say(std::string_view line) {
  standard_error_.write(std::string(kCommandName) + ": " + std::string(line) + "\n");
}

void Messages::say_cp866(std::string_view bytes) { say(text_.from_cp866(bytes)); }

int report_value_problem(const ValueReading& reading, const Options& options, Messages& messages) {
  const int code = exit_code_for(reading.problem);
  const std::string number = "Runtime error " + std::to_string(code) + ": ";
  const std::string_view name = value_name(reading.value);
  const std::string typed =
      reading.argument >= 0 ? messages.quoted(options.values[reading.argument]) : std::string();
  switch (reading.problem) {
    case ValueProblem::kNone:
      break;
    case ValueProblem::kNotANumber:
      messages.say(number + std::string(name) + " " + typed + " is not a number");
      break;
    case ValueProblem::kOverflow:
      if (reading.value != Value::kStep) {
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

int report_out_of_memory(const Environment& environment) {
  static constexpr std::string_view kMessage =
      "integral_method_pryamoug-table: Runtime error 203: not enough memory\n";
  if (environment.standard_error_is_terminal)
    base::write_all(environment.standard_error, Progress::kErase);
  base::write_all(environment.standard_error, kMessage);
  return kOutOfMemory;
}

}  // namespace table
