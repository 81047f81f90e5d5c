// The exact integrals of a table's rows, computed ahead on threads of their
// own: a row's exact columns cost some 12 µs, which on the driver's thread
// alone would hold back the workers that compute the sums. The driver still
// takes every row in order, and a row computed ahead equals the row computed
// in place (ExactIntegral is a function of x and a alone).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "table/exact_integral.h"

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
  std::unique_ptr<ExactIntegral> take(int row, double x);

  // Ends the threads; safe to call more than once.
  void stop();

 private:
  struct Slot {
    int row = 0;  // 0: empty
    bool ready = false;
    double x = 0;
    std::unique_ptr<ExactIntegral> exact;  // null when it could not be made
  };
  void work();

  double a_ = 0, step_ = 0;
  int rows_ = 0;
  std::mutex mutex_;
  std::condition_variable work_wanted_, row_done_;
  std::vector<std::thread> threads_;
  std::vector<Slot> slots_;  // the window ahead, indexed by row modulo its size
  int next_row_ = 1;         // the next row nobody has claimed
  double next_x_ = 0;
  bool x_in_range_ = true;
  int taken_ = 0;        // the last row the driver took
  int waiting_for_ = 0;  // the row the driver waits for; 0: none
  int sleeping_ = 0;     // threads waiting for room in the window
  bool stopping_ = false;
};

}  // namespace table
