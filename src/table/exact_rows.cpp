#include "table/exact_rows.h"

#include <new>
#include <system_error>

#include "base/worker_thread.h"
#include "tabulation/abscissas.h"

namespace table {

namespace {

// Rows the threads may run ahead of the driver (some 12 ms of work), and the
// rows of one claim.
constexpr int kWindow = 1024;
constexpr int kBatch = 16;

}  // namespace

void ExactRows::start(double first_x, double step, int rows, double a, int threads) {
  stop();
  a_ = a;
  if (rows < 2 || threads < 1) return;
  step_ = step;
  rows_ = rows;
  next_row_ = 1;
  next_x_ = first_x;
  x_in_range_ = true;
  taken_ = 0;
  waiting_for_ = 0;
  sleeping_ = 0;
  stopping_ = false;
  slots_.clear();
  try {
    slots_.resize(kWindow);
    // Room for every thread first: a thread started and then not kept would
    // end the process.
    threads_.reserve(static_cast<size_t>(threads));
  } catch (const std::bad_alloc&) {
    slots_.clear();
    return;  // no memory for the window: the driver makes every row
  }
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.push_back(base::start_worker_thread([this] { work(); }));
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the driver makes the rest
    } catch (const std::bad_alloc&) {
      break;  // a thread's state needs memory too
    }
  }
}

void ExactRows::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_wanted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  slots_.clear();
}

void ExactRows::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto wanted = [this] {
      return stopping_ || (x_in_range_ && next_row_ <= rows_ && next_row_ <= taken_ + kWindow);
    };
    if (!wanted()) {
      ++sleeping_;
      work_wanted_.wait(lock, wanted);
      --sleeping_;
    }
    if (stopping_) {
      lock.unlock();
      release_exact_integral_caches();
      return;
    }
    // A batch of rows in one claim: a claim, and its wake-ups, cost far
    // less than the rows.
    const int first = next_row_;
    double xs[kBatch];
    int count = 0;
    while (count < kBatch && x_in_range_ && next_row_ <= rows_ && next_row_ <= taken_ + kWindow) {
      const int row = next_row_++;
      xs[count++] = next_x_;
      slots_[static_cast<size_t>(row % kWindow)] = Slot{row, false, next_x_, nullptr};
      if (!tabulation::advance_abscissa(next_x_, step_)) x_in_range_ = false;
    }
    lock.unlock();
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<ExactIntegral> exact;
      try {
        exact = std::make_unique<ExactIntegral>(xs[i], a_);
        exact->y();  // what the row asks for, made here too
      } catch (const std::bad_alloc&) {
        exact.reset();  // the driver makes it, and meets the shortage itself
      }
      lock.lock();
      Slot& slot = slots_[static_cast<size_t>((first + i) % kWindow)];
      slot.exact = std::move(exact);
      slot.ready = true;
      const bool wanted_now = waiting_for_ == first + i;
      lock.unlock();
      if (wanted_now) row_done_.notify_one();
    }
    lock.lock();
  }
}

std::unique_ptr<ExactIntegral> ExactRows::take(int row, double x) {
  std::unique_ptr<ExactIntegral> exact;
  if (!threads_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(row % kWindow)];
    if (row < next_row_) {
      if (!(slot.row == row && slot.ready)) {
        waiting_for_ = row;
        row_done_.wait(lock, [&] { return slot.row == row && slot.ready; });
        waiting_for_ = 0;
      }
      if (slot.x == x) exact = std::move(slot.exact);
      slot = Slot{};
    }
    taken_ = row;
    const bool wake = sleeping_ > 0 && row % kBatch == 0;
    lock.unlock();
    if (wake) work_wanted_.notify_all();
  }
  if (!exact) exact = std::make_unique<ExactIntegral>(x, a_);
  return exact;
}

}  // namespace table
