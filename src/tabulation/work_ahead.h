// The protocol of rows made ahead, on threads of their own, of a driver that
// takes them in order (the table's rows; the table command's exact
// integrals): rows are claimed in order, each at the abscissa the driver
// will reach; claims run at most so many rows past the last row the driver
// took; a thread with nothing to claim sleeps until there is, or until the
// work ends; the driver sleeps on a row until it is done. Each row has its
// slot in a window indexed by the row modulo its size.
//
// Every member is used with `mutex` held, but where the threads are not yet
// running or no longer are; the waits take the caller's lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tabulation/abscissas.h"

namespace tabulation {

template <class Slot>
class WorkAhead {
 public:
  std::mutex mutex;
  std::condition_variable work_wanted;  // threads wait for rows to claim
  std::condition_variable row_done;     // the driver waits for its row
  std::vector<Slot> slots;              // the window

  // The start-up reset: rows 1 … rows at first_x, first_x + step, …, none
  // claimed and none taken, nobody waiting, the work not ended.
  void reset(double first_x, double step, int32_t rows) {
    step_ = step;
    rows_ = rows;
    next_row_ = 1;
    next_x_ = first_x;
    x_in_range_ = true;
    taken_ = 0;
    waiting_for_ = 0;
    sleeping_ = 0;
    stopping_ = false;
  }

  Slot& slot(int32_t row) { return slots[static_cast<size_t>(row) % slots.size()]; }

  int32_t rows() const { return rows_; }

  // Rows are left to claim: the last is not claimed, and no abscissa has
  // left the range of a double.
  bool more_to_claim() const { return x_in_range_ && next_row_ <= rows_; }
  // The rows a claim may still take while it runs at most `ahead` rows past
  // the last row taken.
  int32_t room(int32_t ahead) const { return taken_ + ahead - next_row_ + 1; }
  bool claimable(int32_t ahead) const { return more_to_claim() && room(ahead) > 0; }

  // The next row, claimed: its number, and its abscissa in x.
  int32_t claim_next(double& x) {
    const int32_t row = next_row_;
    x = next_x_;
    claim(row, x);
    return row;
  }

  // Up to `most` rows claimed, as many as claimable(ahead) lets: their
  // abscissas into xs, in order, the first row's number into first; returns
  // how many.
  int32_t claim_batch(int32_t most, int32_t ahead, double* xs, int32_t& first) {
    int32_t count = 0;
    for (; count < most && claimable(ahead); ++count) {
      const int32_t row = claim_next(xs[count]);
      if (count == 0) first = row;
    }
    return count;
  }

  // Row `row` at x claimed (by a thread, or by the driver that makes it in
  // place): the next claim starts after it, at the abscissa the driver will
  // form. Past the range of a double nothing more is claimed; the driver
  // meets the overflow itself.
  void claim(int32_t row, double x) {
    next_row_ = row + 1;
    next_x_ = x;
    if (!advance_abscissa(next_x_, step_)) x_in_range_ = false;
  }

  bool claimed(int32_t row) const { return row < next_row_; }

  // The driver has taken the row.
  void took(int32_t row) { taken_ = row; }

  // Threads asleep in wait_for_work.
  int sleeping() const { return sleeping_; }

  // A thread's wait: until wanted() holds or the work ends; false when it
  // has ended.
  template <class Wanted>
  bool wait_for_work(std::unique_lock<std::mutex>& lock, Wanted wanted) {
    auto go_on = [&] { return stopping_ || wanted(); };
    if (!go_on()) {
      ++sleeping_;
      work_wanted.wait(lock, go_on);
      --sleeping_;
    }
    return !stopping_;
  }

  // The driver's wait for its row: until done() holds.
  template <class Done>
  void wait_for_row(std::unique_lock<std::mutex>& lock, int32_t row, Done done) {
    if (done()) return;
    waiting_for_ = row;
    row_done.wait(lock, done);
    waiting_for_ = 0;
  }

  // Whether the driver sleeps on this row: the thread that has made it
  // notifies row_done.
  bool waited_for(int32_t row) const { return waiting_for_ == row; }

  // Ends the work (the lock is taken here): every thread wakes, and returns
  // from wait_for_work with false; the caller then joins them.
  void end() {
    {
      std::lock_guard lock(mutex);
      stopping_ = true;
    }
    work_wanted.notify_all();
    row_done.notify_all();
  }

 private:
  double step_ = 0;
  int32_t rows_ = 0;
  int32_t next_row_ = 1;     // the next row nobody has claimed
  double next_x_ = 0;        // its abscissa
  bool x_in_range_ = true;   // false once an abscissa left the range of a double
  int32_t taken_ = 0;        // the last row the driver took
  int32_t waiting_for_ = 0;  // the row the driver sleeps on, or 0
  int sleeping_ = 0;         // threads waiting for rows to claim
  bool stopping_ = false;
};

}  // namespace tabulation
