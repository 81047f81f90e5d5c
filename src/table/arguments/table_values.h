// The five values of a table, read from the command line with the program's
// own converters and checked in the order and by the rules of its dialogue.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace table {

struct TableValues {
  double XN = 0;
  double XK = 0;
  int16_t NI = 0;
  double A = 0;
  double EPS = 0;
  double DX = 0;  // the step, as the driver forms it; 0 for a single row
};

// Why no table can be made, in the order the dialogue meets them.
enum class ValueProblem {
  kNone,
  kNotANumber,        // run-time error 106
  kOverflow,          // run-time error 205: a value, or the step, beyond a double
  kCountOutOfRange,   // run-time error 201
  kReversedInterval,  // Xk < Xn
  kCountNotPositive,  // N <= 0
};

// The value a problem concerns.
enum class Value { kNone, kXn, kXk, kN, kA, kEps, kStep, kX };

// Its name in messages: "Xn", "Xk", "N", "a", "Eps", "the step", "X".
std::string_view value_name(Value value);

struct ValueReading {
  ValueProblem problem = ValueProblem::kNone;
  Value value = Value::kNone;
  int argument = -1;  // where it was typed among the values; -1 for the step, typed nowhere
  TableValues values;
};

// The exit code for a problem: the run-time error number, or 1.
int exit_code_for(ValueProblem problem);

// One argument holds one number, blanks (bytes 0 … 32) around it allowed, as a
// typed line holds one; a second word makes it no number.
ValueReading read_values(const std::array<std::string_view, 5>& typed);

// The three values of one row, X, a and Eps, read and checked as the table's
// are: a table of the single row Xn = Xk = X, N = 1.
ValueReading read_point_values(const std::array<std::string_view, 3>& typed);

}  // namespace table
