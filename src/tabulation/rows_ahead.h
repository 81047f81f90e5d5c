// Rows of the table computed ahead of the driver on worker threads, once rows
// are dear enough to be worth handing over. A row's computation is a pure
// function of its abscissa, a and Eps, so a row computed ahead equals the row
// computed in place; the driver still writes every row itself, in order.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "tabulation/row.h"
#include "tabulation/work_ahead.h"

namespace tabulation {

class RowsAhead {
 public:
  RowsAhead() = default;
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;
  ~RowsAhead() { stop(); }

  // Prepares rows 1 … rows with abscissas first_x, first_x + step, … (each sum
  // rounded as the driver rounds it). No thread starts here: the first rows
  // are computed on the driver's thread, and workers start only when rows
  // turn out dear. Nothing ever starts with one CPU or one row.
  void start(double first_x, double step, int16_t rows, double eps);

  // The computed row (1-based) at abscissa x. False when the driver must
  // compute it itself: nothing started, an abscissa the workers never reached,
  // or a computation that overflowed (the driver then meets the overflow
  // itself, with the report a run without workers gives).
  bool take(int16_t row, double x, RowValue& value);

  // Ends the workers; safe to call more than once.
  void stop();

  // The CPUs this process may run on (its affinity mask).
  static int usable_cpus();

  // The worker threads running now.
  int workers_running() const { return static_cast<int>(workers_.size()); }

  // Tests make the creation of worker number n (from 0) and of every later one
  // fail as std::thread fails when the system refuses a thread; −1: never.
  static int failing_worker_for_tests;

 private:
  enum class SlotState : uint8_t { kEmpty, kWorking, kReady, kOverflowed };
  struct Slot {
    int32_t row = 0;
    SlotState state = SlotState::kEmpty;
    double x = 0;
    RowValue value;
  };

  bool compute_here(double x, RowValue& value);
  void note_cost(const RowValue& value);
  void start_workers();
  void row_turned_dear();  // on the driver's thread, inside a row it computes
  void work();
  int32_t look_ahead() const;
  int32_t batch() const;

  bool enabled_ = false;
  bool threads_refused_ = false;
  int32_t in_place_row_ = 0;  // the row the driver computes in place, and its abscissa
  double in_place_x_ = 0;
  int cpus_ = 1;
  WorkAhead<Slot> window_;  // the look-ahead window
  std::vector<std::thread> workers_;
  double cost_ = 0;           // evaluations per row, a running mean
  bool handing_out_ = false;  // rows are dear: workers claim them
  double eps_ = 0;
};

}  // namespace tabulation
