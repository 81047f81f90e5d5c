#include "tabulation/integrand.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/huge_pages.h"
#include "base/worker_thread.h"
#include "base/x87.h"
#include "console/runtime_error.h"

namespace tabulation {

using console::store_real;

double A = 0;

namespace {

constexpr int kMaxIntervals = 499;

// The interior nodes of every partition and their logarithms depend on N
// alone, never on x or a: they are formed by the same repeated addition and
// the same logarithm as an evaluation would form them, so every stored value
// is the one a fresh evaluation gives. Each partition's share is formed when
// a sum first needs it: a table that never refines far never pays for the
// rest.
//
// The refinement forms its integrals four at a time, from 2 intervals on, so
// the partitions are laid out in groups of four lanes: group g holds
// partitions 2 + 4g … 5 + 4g, and row k of the group holds node k of each of
// them side by side. Group g has 4g + 4 rows, the nodes of its finest
// partition; the coarser ones leave their last rows' lanes empty.
constexpr int kLanes = kIntegralsAhead;
constexpr int kGroups = (kMaxIntervals - 2) / kLanes + 1;
constexpr int group_of(int n) { return (n - 2) / kLanes; }
constexpr int lane_of(int n) { return (n - 2) % kLanes; }
// The rows of the groups before group g.
constexpr int first_row(int g) { return 2 * g * (g + 1); }

// Aligned to the 2 MiB of a huge page: see prepare_pages.
struct alignas(base::kHugePageAlignment) NodeTable {
  long double ln_z[first_row(kGroups)][kLanes];
  double z[first_row(kGroups)][kLanes];
};
NodeTable node_table;

// A group is formed whole, by one thread: its four partitions share every
// cache line of its rows.
enum GroupState : uint8_t { kUnformed, kForming, kFormed };
std::atomic<uint8_t> group_state[kGroups] = {};
// Never destroyed: a thread forming the table may outlive the run's last
// use of it. Made in static storage: no allocation before main, where a
// memory limit would end the process before it could say so.
template <typename T>
T& never_destroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  return *new (storage) T;
}
std::mutex& forming_mutex = never_destroyed<std::mutex>();
std::condition_variable& group_formed = never_destroyed<std::condition_variable>();

void form_partition(int n) {
  // The nodes stay within [1, 5]: no store here can leave the double range.
  const int rows = first_row(group_of(n)), lane = lane_of(n);
  double h = static_cast<double>(4.0L / n);
  double z = 1;
  for (int k = 0; k < n - 1; ++k) {
    z = static_cast<double>(static_cast<long double>(z) + h);
    node_table.z[rows + k][lane] = z;
  }
  // The logarithms in a pass of their own, where they overlap each other.
  for (int k = 0; k < n - 1; ++k)
    node_table.ln_z[rows + k][lane] = x87::natural_log(node_table.z[rows + k][lane]);
}

// The table's pages, asked for as huge pages where the system gives them on
// request: a table formed to the ceiling then costs two page faults instead
// of some 750, which here took about as long as forming the nodes.
std::once_flag pages_prepared;
void prepare_pages() {
  std::call_once(pages_prepared, [] { base::advise_huge_pages(&node_table, sizeof node_table); });
}

// Forms group g if no thread has begun it.
void form_unless_begun(int g) {
  uint8_t expected = kUnformed;
  if (!group_state[g].compare_exchange_strong(expected, kForming, std::memory_order_relaxed))
    return;
  prepare_pages();
  const int first = 2 + kLanes * g;
  for (int n = first; n < first + kLanes && n <= kMaxIntervals; ++n) form_partition(n);
  {
    std::lock_guard lock(forming_mutex);
    group_state[g].store(kFormed, std::memory_order_release);
  }
  group_formed.notify_all();
}

bool formed(int g) { return group_state[g].load(std::memory_order_acquire) == kFormed; }

// While another thread forms the group this one needs, this one forms the
// next ones nobody has begun (rows that reach g go on to them), and waits
// only when there are none left: a thread is never held up by more than one
// group of its own, and a table that many threads need at once is formed by
// all of them.
[[gnu::noinline]] void form_or_wait(int g) {
  form_unless_begun(g);
  for (int next = g + 1; next < kGroups && !formed(g); ++next) form_unless_begun(next);
  std::unique_lock lock(forming_mutex);
  group_formed.wait(lock, [g] { return formed(g); });
}

// The share of the table of partition n (2 … 499), formed if need be.
inline void need_partition(int n) {
  if (!formed(group_of(n))) form_or_wait(group_of(n));
}

}  // namespace

void prepare_node_table(int threads) {
  auto form_all = [] {
    for (int g = 0; g < kGroups; ++g) form_unless_begun(g);
  };
  std::vector<std::thread> helpers;
  for (int helper = 1; helper < threads; ++helper) {
    try {
      helpers.push_back(base::start_worker_thread(form_all));
    } catch (const std::system_error&) {
      break;  // fewer helpers, the same table
    }
  }
  form_all();
  for (std::thread& helper : helpers) helper.join();
  for (int g = 0; g < kGroups; ++g) need_partition(2 + kLanes * g);
}

namespace {

// The integrand at Z, whose logarithm ln_Z (formed as ln 2 · log2 Z) is given.
[[gnu::always_inline]] inline double integrand(double Z, long double ln_Z, double X, double A,
                                               int16_t& ERR) {
  double T = store_real(static_cast<long double>(Z) * A + X);
  if (T == 0) {
    ERR = 1;
    return 0;
  }
  ERR = 0;
  return store_real(ln_Z / T);
}

// ln 5, formed once.
const long double ln_upper = x87::natural_log(BC);

}  // namespace

// Out of line so that a report names its frame.
[[gnu::noinline]] double F(double Z, double X, double A, int16_t& ERR) {
  return integrand(Z, x87::natural_log(Z), X, A, ERR);
}

double INTEGRAL(double X, int16_t N, int16_t& ERR) {
  double H = store_real(4.0L / N);
  double SUM = 0;
  if (N > 1) {
    // The interior nodes Z ← Z + H from 1, taken from the table. A zero
    // denominator ends the pass before its 0 would be added to SUM.
    need_partition(N);
    const int rows = first_row(group_of(N)), lane = lane_of(N);
    for (int k = 0; k < N - 1; ++k) {
      double q =
          integrand(node_table.z[rows + k][lane], node_table.ln_z[rows + k][lane], X, A, ERR);
      if (ERR == 1) return 0;  // no caller reads the value
      SUM = store_real(static_cast<long double>(SUM) + q);
    }
  }
  // F at the lower limit first, then at the upper one; ERR keeps the upper
  // one's status. ln 1 is exactly 0.
  double lower = integrand(AN, 0.0L, X, A, ERR);
  double upper = integrand(BC, ln_upper, X, A, ERR);
  return store_real((static_cast<long double>(lower) + upper + 2.0L * SUM) *
                    (static_cast<long double>(H) / 2));
}

namespace {

// The interior sums of the first `count` partitions of the group that begins
// with N intervals: partition N + j has N − 1 + j nodes. Node k of every
// partition is added in one round, so the divider has four independent
// quotients to work on while each sum waits for its own roundings; every sum
// still adds its nodes in their order.
void interleaved_sums(int N, int count, double X, double* sum) {
  const long double(*ln_z)[kLanes] = node_table.ln_z + first_row(group_of(N));
  const double(*z)[kLanes] = node_table.z + first_row(group_of(N));
  const int common = N - 1;
  if (count == kLanes) {
    // A pipeline: the first round adds a quotient 0 to the sums 0, which
    // changes nothing, and leaves the last common node half done.
    x87::FourSums w = {};
    for (int j = 0; j < kLanes; ++j)
      w.t[j] = static_cast<double>(static_cast<long double>(z[0][j]) * A + X);
    const long double a = A, x = X;
    for (int k = 0; k + 1 < common; ++k) x87::four_sums_step(w, ln_z[k], z[k + 1], a, x);
    const int k = common - 1;
    for (int j = 0; j < kLanes; ++j) {
      double before = static_cast<double>(static_cast<long double>(w.sum[j]) + w.q[j]);
      double q = static_cast<double>(ln_z[k][j] / w.t[j]);
      sum[j] = static_cast<double>(static_cast<long double>(before) + q);
    }
  } else {
    for (int k = 0; k < common; ++k)
      for (int j = 0; j < count; ++j) x87::add_quotient(sum[j], ln_z[k][j], z[k][j], A, X);
  }
  // The finer partitions' last nodes.
  for (int extra = 1; extra < count; ++extra) {
    const int k = common + extra - 1;
    for (int j = extra; j < count; ++j) x87::add_quotient(sum[j], ln_z[k][j], z[k][j], A, X);
  }
}

}  // namespace

bool integrals_ahead(double X, int16_t N, int count, double* values) {
  need_partition(N);  // and with it the others of its group
  // The endpoints are the same in every partition.
  double lower = 0;
  double lower_t = static_cast<double>(static_cast<long double>(AN) * A + X);
  if (lower_t != 0) lower = static_cast<double>(0.0L / lower_t);
  double upper_t = static_cast<double>(static_cast<long double>(BC) * A + X);
  if (upper_t == 0) return false;
  double upper = static_cast<double>(ln_upper / upper_t);

  double sum[kIntegralsAhead] = {};
  x87::clear_exceptions();
  interleaved_sums(N, count, X, sum);
  bool in_range = std::isfinite(lower_t) && std::isfinite(upper_t) && std::isfinite(upper);
  for (int j = 0; j < count; ++j) {
    double H = static_cast<double>(4.0L / (N + j));
    values[j] = static_cast<double>((static_cast<long double>(lower) + upper + 2.0L * sum[j]) *
                                    (static_cast<long double>(H) / 2));
    in_range = in_range && std::isfinite(values[j]);
  }
  return in_range && (x87::exceptions() & x87::kUntrusted) == 0;
}

}  // namespace tabulation
