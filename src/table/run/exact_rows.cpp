#include "table/run/exact_rows.h"

#include <new>
#include <system_error>

#include "base/worker_thread.h"
#include "tabulation/abscissas.h"

namespace table {

namespace {

// Rows the threads may run ahead of the driver (some 2 ms of typical rows),
// and the rows of one claim.
constexpr int kWindow = 1024;
constexpr int kBatch = 16;

}  // namespace

void ExactRows::start(double first_x, double step, int rows, double a, int threads) {
  stop();
  a_ = a;
  if (rows < 2 || threads < 1) return;
  window_.reset(first_x, step, rows);
  window_.slots.clear();
  try {
    window_.slots.resize(kWindow);
    // Room for every thread first: a thread started and then not kept would
    // end the process.
    threads_.reserve(static_cast<size_t>(threads));
  } catch (const std::bad_alloc&) {
    window_.slots.clear();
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
  window_.end();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  window_.slots.clear();
}

void ExactRows::work() {
  std::unique_lock lock(window_.mutex);
  while (window_.wait_for_work(lock, [this] { return window_.claimable(kWindow); })) {
    // A batch of rows in one claim: a claim, and its wake-ups, cost far
    // less than the rows.
    int32_t first = 0;
    double xs[kBatch];
    const int32_t count = window_.claim_batch(kBatch, kWindow, xs, first);
    for (int32_t i = 0; i < count; ++i)
      window_.slot(first + i) = Slot{first + i, false, xs[i], nullptr};
    lock.unlock();
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<exact::ExactIntegral> integral;
      try {
        integral = std::make_unique<exact::ExactIntegral>(xs[i], a_);
        integral->y();  // what the row asks for, made here too
      } catch (const std::bad_alloc&) {
        integral.reset();  // the driver makes it, and meets the shortage itself
      }
      lock.lock();
      Slot& slot = window_.slot(first + i);
      slot.exact = std::move(integral);
      slot.ready = true;
      const bool wanted_now = window_.waited_for(first + i);
      lock.unlock();
      if (wanted_now) window_.row_done.notify_one();
    }
    lock.lock();
  }
  lock.unlock();
  exact::release_exact_integral_caches();
}

std::unique_ptr<exact::ExactIntegral> ExactRows::take(int row, double x) {
  std::unique_ptr<exact::ExactIntegral> integral;
  if (!threads_.empty()) {
    std::unique_lock lock(window_.mutex);
    Slot& slot = window_.slot(row);
    if (window_.claimed(row)) {
      window_.wait_for_row(lock, row, [&] { return slot.row == row && slot.ready; });
      if (slot.x == x) integral = std::move(slot.exact);
      slot = Slot{};
    }
    window_.took(row);
    const bool wake = window_.sleeping() > 0 && row % kBatch == 0;
    lock.unlock();
    if (wake) window_.work_wanted.notify_all();
  }
  if (!integral) integral = std::make_unique<exact::ExactIntegral>(x, a_);
  return integral;
}

}  // namespace table
