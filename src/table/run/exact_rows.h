// The exact integrals of a table's rows, computed ahead on threads of their
// own: a typical row's exact columns cost some 2.1 µs (16.5 µs in the zero's
// band), the largest table's some 70 ms of CPU, which on the driver's thread
// alone would hold back the workers that compute the sums (8 % of the heavy
// table). The driver still takes every row in order, and a row computed
// ahead equals the row computed in place (ExactIntegral is a function of x
// and a alone).
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "exact/exact_integral.h"
#include "tabulation/work_ahead.h"

namespace table {

class ExactRows {
 public:
  ExactRows() = default;
  ExactRows(const ExactRows&) = delete;
  ExactRows& operator=(const ExactRows&) = delete;
  ~ExactRows() { stop(); }

  // Rows 1 … rows at first_x, first_x + step, … (each sum rounded as the
  // driver rounds it), on up to `threads` threads; none with one row or no
  // thread to be had.
  void start(double first_x, double step, int rows, double a, int threads);

  // The exact integral of the row (1-based) at x: the one made ahead when its
  // abscissa is x, else one made here.
  std::unique_ptr<exact::ExactIntegral> take(int row, double x);

  // Ends the threads; safe to call more than once.
  void stop();

 private:
  struct Slot {
    int row = 0;  // 0: empty
    bool ready = false;
    double x = 0;
    std::unique_ptr<exact::ExactIntegral> exact;  // null when it could not be made
  };
  void work();

  double a_ = 0;
  tabulation::WorkAhead<Slot> window_;
  std::vector<std::thread> threads_;
};

}  // namespace table
