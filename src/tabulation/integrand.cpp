#include "tabulation/integrand.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/x87.h"
#include "console/runtime_error.h"

namespace tabulation {

using console::store_real;

double A = 0;

namespace {

constexpr int kMaxIntervals = 499;
// Interior nodes of all partitions 1 … 499: Σ (n − 1).
constexpr int kInteriorNodes = (kMaxIntervals - 1) * kMaxIntervals / 2;

// The interior nodes of every partition and their logarithms depend on N
// alone, never on x or a: they are formed by the same repeated addition and
// the same logarithm as an evaluation would form them, so every stored value
// is the one a fresh evaluation gives. Each partition's share is formed when
// a sum first needs it: a table that never refines far never pays for the
// rest.
struct NodeTable {
  double z[kInteriorNodes];
  long double ln_z[kInteriorNodes];
};
NodeTable node_table;

// The first interior node of the partition with n intervals.
constexpr int first_node(int n) { return (n - 1) * (n - 2) / 2; }

enum PartitionState : uint8_t { kUnformed, kForming, kFormed };
// Partition 1 has no interior nodes: formed from the start.
std::atomic<uint8_t> partition_state[kMaxIntervals + 1] = {kFormed, kFormed};
std::mutex forming_mutex;
std::condition_variable partition_formed;

void form_partition(int n) {
  // The nodes stay within [1, 5]: no store here can leave the double range.
  double h = static_cast<double>(4.0L / n);
  double z = 1;
  for (int k = first_node(n); k < first_node(n + 1); ++k) {
    z = static_cast<double>(static_cast<long double>(z) + h);
    node_table.z[k] = z;
  }
  // The logarithms in a pass of their own, where they overlap each other.
  for (int k = first_node(n); k < first_node(n + 1); ++k)
    node_table.ln_z[k] = x87::natural_log(node_table.z[k]);
}

// Forms partition n if no thread has begun it; true when this call formed it.
bool form_unless_begun(int n) {
  uint8_t expected = kUnformed;
  if (!partition_state[n].compare_exchange_strong(expected, kForming, std::memory_order_relaxed))
    return false;
  form_partition(n);
  {
    std::lock_guard lock(forming_mutex);
    partition_state[n].store(kFormed, std::memory_order_release);
  }
  partition_formed.notify_all();
  return true;
}

// Partitions a thread forms ahead while another one forms the partition it
// waits for: the rows that reach n go on to the ones above it.
constexpr int kFormAhead = 32;

[[gnu::noinline]] void form_or_wait(int n) {
  if (form_unless_begun(n)) return;
  const int last = std::min(kMaxIntervals, n + kFormAhead);
  for (int m = n + 1; m <= last; ++m) {
    if (partition_state[n].load(std::memory_order_acquire) == kFormed) return;
    form_unless_begun(m);
  }
  std::unique_lock lock(forming_mutex);
  partition_formed.wait(
      lock, [n] { return partition_state[n].load(std::memory_order_acquire) == kFormed; });
}

// Partition n's share of the table, formed if need be.
inline void need_partition(int n) {
  if (partition_state[n].load(std::memory_order_acquire) != kFormed) form_or_wait(n);
}

}  // namespace

void prepare_node_table(int threads) {
  auto form_all = [] {
    for (int n = 2; n <= kMaxIntervals; ++n) form_unless_begun(n);
  };
  std::vector<std::thread> helpers;
  for (int helper = 1; helper < threads; ++helper) {
    try {
      helpers.emplace_back(form_all);
    } catch (const std::system_error&) {
      break;  // fewer helpers, the same table
    }
  }
  form_all();
  for (std::thread& helper : helpers) helper.join();
  for (int n = 2; n <= kMaxIntervals; ++n) need_partition(n);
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
    const double* z = node_table.z + first_node(N);
    const long double* ln_z = node_table.ln_z + first_node(N);
    for (int k = 0; k < N - 1; ++k) {
      double q = integrand(z[k], ln_z[k], X, A, ERR);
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

// The interior sums of `sums` partitions n, n + 1, …: partition n + j has
// n − 1 + j nodes. Node k of every partition is added in one round, so the
// divider has `sums` independent quotients to work on while each sum waits
// for its own roundings; every sum still adds its nodes in their order.
template <int sums>
void interleaved_sums(int n, double X, double* sum) {
  const double* z[sums];
  const long double* ln_z[sums];
  for (int j = 0; j < sums; ++j) {
    z[j] = node_table.z + first_node(n + j);
    ln_z[j] = node_table.ln_z + first_node(n + j);
  }
  const int common = n - 1;
  for (int k = 0; k < common; ++k) {
#pragma GCC unroll 4
    for (int j = 0; j < sums; ++j) x87::add_quotient(sum[j], ln_z[j][k], z[j][k], A, X);
  }
  // The longer partitions' last nodes.
  for (int extra = 1; extra < sums; ++extra) {
    const int k = common + extra - 1;
    for (int j = extra; j < sums; ++j) x87::add_quotient(sum[j], ln_z[j][k], z[j][k], A, X);
  }
}

}  // namespace

bool integrals_ahead(double X, int16_t N, int count, double* values) {
  for (int j = 0; j < count; ++j) need_partition(N + j);
  // The endpoints are the same in every partition.
  double lower = 0;
  double lower_t = static_cast<double>(static_cast<long double>(AN) * A + X);
  if (lower_t != 0) lower = static_cast<double>(0.0L / lower_t);
  double upper_t = static_cast<double>(static_cast<long double>(BC) * A + X);
  if (upper_t == 0) return false;
  double upper = static_cast<double>(ln_upper / upper_t);

  double sum[kIntegralsAhead] = {};
  x87::clear_exceptions();
  switch (count) {
    case 1:
      interleaved_sums<1>(N, X, sum);
      break;
    case 2:
      interleaved_sums<2>(N, X, sum);
      break;
    case 3:
      interleaved_sums<3>(N, X, sum);
      break;
    default:
      interleaved_sums<4>(N, X, sum);
      break;
  }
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
