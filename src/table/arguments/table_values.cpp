/*
 * Turns typed arguments into TableValues, or into the first problem met. Each argument is cut down
 * to its number text, converted by the console module's routines and stored; read_values does this
 * for a whole table and forms the step last, read_point_values for a single row. Overflow
 * exceptions are caught here and become a ValueProblem. A reading with a problem may hold values
 * that are only partly filled, so problem has to be looked at first.
 */
#include "table/arguments/table_values.h"

#include <cmath>

#include "console/number_reading.h"
#include "console/runtime_error.h"
#include "console/short_string.h"
#include "tabulation/abscissas.h"

namespace table {

namespace {

// The number text of an argument, as the reader takes it from a typed line:
// blanks skipped, then the run of bytes above 32. False when there is none,
// when more than blanks follows it, or when it is longer than a number text
// can be (a typed line never is).
bool number_text(std::string_view argument, console::ShortString& text) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and would count as
  // blanks.
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t start = 0;
  while (start < argument.size() && is_blank(argument[start])) ++start;
  size_t end = start;
  while (end < argument.size() && !is_blank(argument[end])) ++end;
  // For " 1.5 " start is 1 and end is 4, and the blank left over passes; for "1 2" the scan meets
  // the 2 and refuses.
  for (size_t rest = end; rest < argument.size(); ++rest)
    if (!is_blank(argument[rest])) return false;
  if (end == start || end - start > console::ShortString::kCapacity) return false;
  text.assign(argument.substr(start, end - start));
  return true;
}

enum class Read { kValue, kNotANumber, kOverflow };

// A real stored as the dialogue stores it: converted in extended precision,
// then rounded to a double with the overflow check.
Read read_real(std::string_view argument, double& stored) {
  console::ShortString text;
  if (!number_text(argument, text)) return Read::kNotANumber;
  console::RealConversion conversion = console::convert_real(text);
  // Tested before position, so a conversion that reports both counts as an overflow.
  if (conversion.overflow) return Read::kOverflow;
  if (conversion.position != 0) return Read::kNotANumber;
  try {
    // Declared inside the try, so it covers this one store and is destroyed before the handler
    // runs.
    console::OverflowUnwinds overflow_unwinds;
    stored = console::store_real(conversion.value);
  } catch (const console::FloatingPointOverflow&) {
    return Read::kOverflow;
  }
  return Read::kValue;
}

}  // namespace

int exit_code_for(ValueProblem problem) {
  switch (problem) {
    case ValueProblem::kNone:
      return 0;
    case ValueProblem::kNotANumber:
      return console::kInvalidNumericFormat;
    case ValueProblem::kOverflow:
      return console::kFloatingPointOverflow;
    case ValueProblem::kCountOutOfRange:
      return console::kRangeCheckError;
    // These two have no run-time error number and share the plain exit code 1.
    case ValueProblem::kReversedInterval:
    case ValueProblem::kCountNotPositive:
      break;
  }
  return 1;
}

std::string_view value_name(Value value) {
  switch (value) {
    case Value::kNone:
      break;
    case Value::kXn:
      return "Xn";
    case Value::kXk:
      return "Xk";
    case Value::kN:
      return "N";
    case Value::kA:
      return "a";
    case Value::kEps:
      return "Eps";
    case Value::kStep:
      return "the step";
    case Value::kX:
      return "X";
  }
  return "";
}

ValueReading read_values(const std::array<std::string_view, 5>& typed) {
  ValueReading reading;
  TableValues& v = reading.values;
  // The values in the order they are typed.
  constexpr Value kTyped[] = {Value::kXn, Value::kXk, Value::kN, Value::kA, Value::kEps};
  // Writes into the enclosing reading and also returns a copy of it. The lambda real ignores that
  // copy, and its callers return reading themselves.
  auto fail = [&](ValueProblem problem, int argument) {
    reading.problem = problem;
    reading.argument = argument;
    // The step has no place among the typed values, so its index of -1 must not reach kTyped.
    reading.value = argument < 0 ? Value::kStep : kTyped[argument];
    return reading;
  };
  auto real = [&](int argument, double& stored) {
    Read read = read_real(typed[argument], stored);
    if (read == Read::kNotANumber) fail(ValueProblem::kNotANumber, argument);
    if (read == Read::kOverflow) fail(ValueProblem::kOverflow, argument);
    return read == Read::kValue;
  };

  // The second read is skipped when the first fails, so the earliest problem is the one reported.
  if (!real(0, v.XN) || !real(1, v.XK)) return reading;
  if (v.XK < v.XN) return fail(ValueProblem::kReversedInterval, 1);

  console::ShortString text;
  // Starts nonzero so that an argument without a number text, for which the converter is never
  // called, also fails the test for 0 below.
  int32_t position = 1;
  int32_t count = 0;
  if (number_text(typed[2], text)) count = console::TEXTTOINTEGER(text, 4, position);
  if (position != 0) return fail(ValueProblem::kNotANumber, 2);
  // Must come before the narrowing: 40000 would otherwise wrap to -25536 and be reported as not
  // positive instead of out of range.
  if (count < -32768 || count > 32767) return fail(ValueProblem::kCountOutOfRange, 2);
  v.NI = static_cast<int16_t>(count);
  if (v.NI <= 0) return fail(ValueProblem::kCountNotPositive, 2);

  if (!real(3, v.A) || !real(4, v.EPS)) return reading;

  try {
    console::OverflowUnwinds overflow_unwinds;
    // Formed last, when the ends are known to be in order and NI lies between 1 and 32767.
    v.DX = tabulation::step(v.XN, v.XK, v.NI);
  } catch (const console::FloatingPointOverflow&) {
    return fail(ValueProblem::kOverflow, -1);
  }
  return reading;
}

ValueReading read_point_values(const std::array<std::string_view, 3>& typed) {
  ValueReading reading;
  TableValues& v = reading.values;
  constexpr Value kTyped[] = {Value::kX, Value::kA, Value::kEps};
  for (int argument = 0; argument < 3; ++argument) {
    // XK is passed over here, as it is not typed; it is filled from XN after the loop.
    double& stored = argument == 0 ? v.XN : argument == 1 ? v.A : v.EPS;
    const Read read = read_real(typed[argument], stored);
    if (read != Read::kValue) {
      reading.problem =
          read == Read::kNotANumber ? ValueProblem::kNotANumber : ValueProblem::kOverflow;
      reading.argument = argument;
      reading.value = kTyped[argument];
      return reading;
    }
  }
  v.XK = v.XN;
  // DX keeps its initial 0, so no step is formed that could overflow.
  v.NI = 1;
  return reading;
}

}  // namespace table
