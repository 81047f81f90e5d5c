// The exact integral S(x) = ∫ from 1 to 5 of ln z / (a·z + x) dz, against
// which the table's trapezoid values are held: a closed form in the real
// dilogarithm, evaluated first in double-words and then, where that leaves a
// doubt, with GNU MPFR at a precision raised until each value asked for
// rounds to the nearest double without doubt.
#pragma once

#include <memory>
#include <optional>

namespace exact {

// Where the denominator a·z + x vanishes on [1, 5]. At z = 1 it is no pole:
// ln z vanishes there too, the integrand tends to 1/a and the integral is an
// ordinary one.
enum class Pole {
  kNone,
  kInside,     // 1 < −x/a < 5: the integral exists only as a principal value
  kAtUpper,    // −x/a = 5: no value, not even a principal one
  kEverywhere  // a = x = 0
};

// The integral of one abscissa. Every value it gives is the double nearest
// the true one; the precision that took is kept for the next question.
class ExactIntegral {
 public:
  // How the values are settled: by the first step, in double-words, where it
  // settles them and by MPFR elsewhere, or by MPFR alone (for the tests,
  // which hold the two ways against each other).
  enum class Method { kFirstStepThenMpfr, kMpfrAlone };

  ExactIntegral(double x, double a, Method method = Method::kFirstStepThenMpfr);
  ~ExactIntegral();
  ExactIntegral(const ExactIntegral&) = delete;
  ExactIntegral& operator=(const ExactIntegral&) = delete;

  Pole pole() const { return pole_; }

  // The integral, or its principal value; nullopt where it has none (the
  // pole says why) or where it cannot be had (problem() says why).
  std::optional<double> S() const { return S_; }

  // Why there is no value where the mathematics has one: beyond the range of
  // a double, or no precision settled it. nullptr otherwise.
  const char* problem() const { return problem_; }

  // s − S, rounded once; nullopt where S has no value.
  std::optional<double> error_of(double s);

  // y = x·S + e^x + a, rounded once; nullopt where S has no value or y is
  // beyond the range of a double.
  std::optional<double> y();

  // Whether S was settled by the first step, in double-words, rather than
  // by MPFR.
  bool settled_in_first_step() const { return first_step_ != nullptr; }

 private:
  struct FirstStep;   // S in double-words
  struct Evaluation;  // S at the working precision, in MPFR
  enum class Rounding;

  // Raises the working precision and evaluates S there; false past the last.
  bool raise_precision();
  // Ziv's strategy for one value of S's ball.
  template <class Round>
  std::optional<double> settled(Round round);
  std::optional<double> rounded_y();

  double x_, a_;
  Pole pole_ = Pole::kNone;
  std::optional<double> S_;
  bool y_formed_ = false;  // y_ holds what y() gives
  std::optional<double> y_;
  const char* problem_ = nullptr;
  std::unique_ptr<FirstStep> first_step_;
  std::unique_ptr<Evaluation> evaluation_;
};

// Frees what the exact integrals of this thread keep (MPFR's caches among
// them); a thread that made some calls it before it ends.
void release_exact_integral_caches();

}  // namespace exact
