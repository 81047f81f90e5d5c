#include "tabulation/rows_ahead.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

#include "base/usable_cpus.h"
#include "base/worker_thread.h"
#include "console/runtime_error.h"
#include "tabulation/abscissas.h"
#include "tabulation/refinement.h"

namespace tabulation {

namespace {

// The running mean of integrand evaluations per row from which rows are handed
// to workers (about 6 µs of work, far above what handing a row over costs),
// and a quarter of it, below which the driver takes them back.
constexpr double kDearRow = 2000;
// The work of one claim, about 100 µs: a worker's wake-up and claim are lost in it.
constexpr double kClaimWork = 32768;
constexpr int32_t kMaxBatch = 64;
// Rows per worker the workers may run ahead of the driver, at the least: the
// driver takes rows in order, and with fewer the others soon wait on a full
// window while one worker is held up (by another process on its CPU, or a
// slower CPU).
constexpr int32_t kLookAheadPerWorker = 32;

// A row that stops at N intervals has formed the integrals with 1 … N intervals.
double evaluations(const RowValue& row) {
  double n = row.N;
  return n * (n + 3) / 2 + 2;
}

}  // namespace

int RowsAhead::failing_worker_for_tests = -1;

int RowsAhead::usable_cpus() { return base::usable_cpus(); }

void RowsAhead::start(double first_x, double step, int16_t rows, double eps) {
  stop();
  cpus_ = usable_cpus();
  enabled_ = cpus_ > 1 && rows > 1;
  threads_refused_ = false;
  window_.reset(first_x, step, rows);
  cost_ = 0;
  handing_out_ = false;
  eps_ = eps;
}

int32_t RowsAhead::batch() const {
  double rows = kClaimWork / std::max(cost_, 1.0);
  return rows >= kMaxBatch ? kMaxBatch : std::max<int32_t>(1, static_cast<int32_t>(rows));
}

int32_t RowsAhead::look_ahead() const {
  return static_cast<int32_t>(workers_.size()) * std::max(kLookAheadPerWorker, 2 * batch());
}

void RowsAhead::note_cost(const RowValue& value) {
  cost_ += (evaluations(value) - cost_) / 8;
  if (cost_ >= kDearRow) {
    handing_out_ = true;
  } else if (cost_ < kDearRow / 4) {
    handing_out_ = false;
  }
}

bool RowsAhead::compute_here(double x, RowValue& value) {
  // An overflow is left to the driver's own computation of the row, which
  // reports it as a run without workers does.
  console::OverflowUnwinds overflow_unwinds;
  try {
    value = compute_row(x, eps_);
  } catch (const console::FloatingPointOverflow&) {
    return false;
  }
  return true;
}

void RowsAhead::start_workers() {
  const int count = std::min<int>(cpus_, window_.rows());
  try {
    // The longest look-ahead.
    window_.slots.assign(static_cast<size_t>(count) * 2 * kMaxBatch, Slot{});
    workers_.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    threads_refused_ = true;  // no memory for the look-ahead: the driver computes every row
    return;
  }
  // The workers begin once all of them are counted.
  std::lock_guard lock(window_.mutex);
  for (int i = 0; i < count; ++i) {
    try {
      if (failing_worker_for_tests >= 0 && i >= failing_worker_for_tests)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      workers_.push_back(base::start_worker_thread([this] { work(); }));
    } catch (const std::system_error&) {
      break;  // fewer workers; with none the driver computes every row
    } catch (const std::bad_alloc&) {
      break;  // a thread's state needs memory too
    }
  }
  if (workers_.empty()) threads_refused_ = true;
}

void RowsAhead::row_turned_dear() {
  window_.claim(in_place_row_, in_place_x_);
  window_.took(in_place_row_);
  // The row has cost some 8,000 evaluations and is not done: the next ones
  // go out one by one until their cost is known.
  cost_ = std::max(cost_, kClaimWork);
  handing_out_ = true;
  start_workers();
}

bool RowsAhead::take(int16_t row, double x, RowValue& value) {
  if (!enabled_) return false;
  if (workers_.empty()) {
    // The driver's thread alone: no lock, no handing over. A row that turns
    // out dear while it is computed starts the workers at once; they claim
    // from the row after it.
    const bool may_start = !threads_refused_ && row < window_.rows();
    if (may_start) {
      in_place_row_ = row;
      in_place_x_ = x;
      dear_row_watch = {[](void* self) { static_cast<RowsAhead*>(self)->row_turned_dear(); }, this};
    }
    bool done = compute_here(x, value);
    dear_row_watch = {};
    if (!workers_.empty()) {
      std::lock_guard lock(window_.mutex);
      if (done) note_cost(value);
      return done;
    }
    if (!done) return false;
    note_cost(value);
    if (handing_out_ && !threads_refused_ && row < window_.rows()) {
      window_.claim(row, x);
      window_.took(row);
      start_workers();
    }
    return true;
  }

  std::unique_lock lock(window_.mutex);
  if (!window_.claimed(row)) {
    // Nobody has claimed it: the workers are all busy, or rows are cheap.
    window_.claim(row, x);
    window_.took(row);
    lock.unlock();
    bool done = compute_here(x, value);
    lock.lock();
    if (!done) return false;
    bool was_handing_out = handing_out_;
    note_cost(value);
    if (handing_out_ && !was_handing_out) window_.work_wanted.notify_all();
    return true;
  }

  Slot& slot = window_.slot(row);
  window_.wait_for_row(lock, row, [&] {
    return slot.row == row &&
           (slot.state == SlotState::kReady || slot.state == SlotState::kOverflowed);
  });
  bool usable = slot.state == SlotState::kReady && slot.x == x;
  if (usable) value = slot.value;
  window_.took(row);
  // One sleeping worker per claim's worth of room.
  if (window_.sleeping() > 0 && handing_out_ && window_.more_to_claim() &&
      window_.room(look_ahead()) >= batch())
    window_.work_wanted.notify_one();
  return usable;
}

void RowsAhead::work() {
  console::OverflowUnwinds overflow_unwinds;  // an overflow here ends the row, not the run
  std::unique_lock lock(window_.mutex);
  auto rows_to_claim = [&] { return handing_out_ && window_.claimable(look_ahead()); };
  while (window_.wait_for_work(lock, rows_to_claim)) {
    int32_t first = 0;
    double xs[kMaxBatch];
    const int32_t count = window_.claim_batch(batch(), look_ahead(), xs, first);
    for (int32_t i = 0; i < count; ++i) {
      Slot& slot = window_.slot(first + i);
      slot.row = first + i;
      slot.x = xs[i];
      slot.state = SlotState::kWorking;
    }
    for (int32_t i = 0; i < count; ++i) {
      lock.unlock();
      RowValue value;
      bool overflowed = false;
      try {
        value = compute_row(xs[i], eps_);
      } catch (const console::FloatingPointOverflow&) {
        overflowed = true;
      }
      lock.lock();
      const int32_t row = first + i;
      Slot& slot = window_.slot(row);
      slot.value = value;
      slot.state = overflowed ? SlotState::kOverflowed : SlotState::kReady;
      if (!overflowed) note_cost(value);
      if (window_.waited_for(row)) window_.row_done.notify_one();
    }
  }
}

void RowsAhead::stop() {
  window_.end();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace tabulation
