#include "tabulation/rows_ahead.h"

#include <sched.h>

#include <cmath>

#include "console/runtime_error.h"
#include "tabulation/integrand.h"

namespace tabulation {

namespace {

// Rows a worker may run ahead of the driver, per worker.
constexpr int kLookAheadPerWorker = 4;

}  // namespace

int RowsAhead::usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void RowsAhead::start(double first_x, double step, int16_t rows, double eps) {
  int cpus = usable_cpus();
  if (cpus <= 1 || rows <= 1) return;
  int workers = cpus < rows ? cpus : rows;
  prepare_node_table(cpus);
  rows_ = rows;
  next_row_ = 1;
  next_x_ = first_x;
  x_in_range_ = true;
  taken_ = 0;
  step_ = step;
  eps_ = eps;
  stopping_ = false;
  slots_.assign(static_cast<size_t>(workers * kLookAheadPerWorker), Slot{});
  workers_.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

void RowsAhead::work() {
  console::OverflowUnwinds overflow_unwinds;  // an overflow here ends the row, not the run
  const int32_t window = static_cast<int32_t>(slots_.size());
  std::unique_lock lock(mutex_);
  for (;;) {
    work_wanted_.wait(lock, [&] {
      return stopping_ || (x_in_range_ && next_row_ <= rows_ && next_row_ <= taken_ + window);
    });
    if (stopping_) return;
    const int32_t row = next_row_++;
    const double x = next_x_;
    // The next abscissa as the driver forms it; past the double range the
    // driver meets the overflow itself.
    double next = static_cast<double>(static_cast<long double>(x) + step_);
    if (std::isfinite(next)) {
      next_x_ = next;
    } else {
      x_in_range_ = false;
    }
    Slot& slot = slots_[static_cast<size_t>(row % window)];
    slot.row = row;
    slot.x = x;
    slot.state = SlotState::kWorking;
    lock.unlock();

    RowValue value;
    bool overflowed = false;
    try {
      value = compute_row(x, eps_);
    } catch (const console::FloatingPointOverflow&) {
      overflowed = true;
    }

    lock.lock();
    slot.value = value;
    slot.state = overflowed ? SlotState::kOverflowed : SlotState::kReady;
    row_done_.notify_all();
  }
}

bool RowsAhead::take(int16_t row, double x, RowValue& value) {
  if (workers_.empty()) return false;
  const int32_t window = static_cast<int32_t>(slots_.size());
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[static_cast<size_t>(row % window)];
  row_done_.wait(lock, [&] {
    bool claimed = row < next_row_;
    return !claimed ? !x_in_range_ || stopping_
                    : slot.row == row &&
                          (slot.state == SlotState::kReady || slot.state == SlotState::kOverflowed);
  });
  bool usable =
      row < next_row_ && slot.row == row && slot.state == SlotState::kReady && slot.x == x;
  if (usable) value = slot.value;
  taken_ = row;
  work_wanted_.notify_all();
  return usable;
}

void RowsAhead::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_wanted_.notify_all();
  row_done_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace tabulation
