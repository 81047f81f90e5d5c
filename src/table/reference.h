// The exact integral S(x) = ∫ from 1 to 5 of ln z / (a·z + x) dz, against
// which the table's trapezoid values are held: a closed form in the real
// dilogarithm of GSL, in extended precision around it.
#pragma once

namespace table {

// Where the denominator a·z + x vanishes on [1, 5]. At z = 1 it is no pole:
// ln z vanishes there too, the integrand tends to 1/a and the integral is an
// ordinary one.
enum class Pole {
  kNone,
  kInside,     // 1 < −x/a < 5: the integral exists only as a principal value
  kAtUpper,    // −x/a = 5: no value, not even a principal one
  kEverywhere  // a = x = 0
};

struct ExactIntegral {
  Pole pole = Pole::kNone;
  bool formed = false;   // S holds the value
  double S = 0;          // the integral, or its principal value, rounded once
  long double wide = 0;  // the same before the rounding
  // Why there is no value where the mathematics has one: the value is
  // beyond the range of a double, or the library failed. nullptr otherwise.
  const char* problem = nullptr;
};

ExactIntegral exact_integral(double x, double a);

// y = x·S + e^x + a from the exact S, rounded once. False when S has no value
// or y is beyond the range of a double.
bool exact_y(double x, double a, const ExactIntegral& exact, double& y);

}  // namespace table
