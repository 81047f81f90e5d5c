// Rows of the table computed ahead of the driver on worker threads, one per
// CPU the process may run on. A row's computation is a pure function of its
// abscissa, a and Eps, so a row computed ahead equals the row computed in
// place; the driver still writes every row itself, in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tabulation/row.h"

namespace tabulation {

class RowsAhead {
 public:
  RowsAhead() = default;
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;
  ~RowsAhead() { stop(); }

  // Starts the workers for rows 1 … rows with abscissas first_x, first_x + step,
  // … (each sum rounded as the driver rounds it). Starts nothing with one CPU.
  void start(double first_x, double step, int16_t rows, double eps);

  // The computed row (1-based) at abscissa x. False when the driver must
  // compute it itself: no workers, an abscissa the workers never reached, or
  // a computation that overflowed (the driver then meets the overflow itself,
  // with the report a run without workers gives).
  bool take(int16_t row, double x, RowValue& value);

  // Ends the workers; safe to call more than once.
  void stop();

  // The CPUs this process may run on (its affinity mask).
  static int usable_cpus();

 private:
  enum class SlotState : uint8_t { kEmpty, kWorking, kReady, kOverflowed };
  struct Slot {
    int32_t row = 0;
    SlotState state = SlotState::kEmpty;
    double x = 0;
    RowValue value;
  };

  void work();

  std::mutex mutex_;
  std::condition_variable work_wanted_;  // workers wait for a row to claim
  std::condition_variable row_done_;     // the driver waits for its row
  std::vector<std::thread> workers_;
  std::vector<Slot> slots_;  // the look-ahead window, indexed by row modulo its size
  int32_t rows_ = 0;
  int32_t next_row_ = 1;    // the next row a worker claims
  double next_x_ = 0;       // its abscissa
  bool x_in_range_ = true;  // false once an abscissa left the double range
  int32_t taken_ = 0;       // the last row the driver took
  double step_ = 0;
  double eps_ = 0;
  bool stopping_ = false;
};

}  // namespace tabulation
