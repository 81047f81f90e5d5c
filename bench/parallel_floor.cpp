// The machine's own limit for a table on many CPUs: the division floor loop,
// as much of it as a heavy table holds (rows × 125,749 divisions), spread over
// one thread per CPU of the affinity mask, rows claimed one at a time.
// Usage: parallel_floor ROWS
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/x87.h"

namespace {

constexpr int kIntervals = 499;
constexpr int kDivisionsPerRow = 125749;

double z[kIntervals - 1];
long double ln_z[kIntervals - 1];

volatile double a_value = 1;
volatile double x_value = 0.5;

long double floor_row() {
  const double a = a_value, x = x_value;
  long double s = 0;
  for (int done = 0; done < kDivisionsPerRow;) {
    for (int i = 0; i < kIntervals - 1 && done < kDivisionsPerRow; ++i, ++done)
      s += ln_z[i] / (static_cast<long double>(a) * z[i] + x);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 3000;
  double h = static_cast<double>(4.0L / kIntervals);
  double node = 1;
  for (int i = 0; i < kIntervals - 1; ++i) {
    node = static_cast<double>(static_cast<long double>(node) + h);
    z[i] = node;
    ln_z[i] = x87::natural_log(node);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  const int threads = CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;

  std::atomic<int> next{0};
  std::atomic<long long> checksum{0};
  auto work = [&] {
    long double sum = 0;
    while (next.fetch_add(1, std::memory_order_relaxed) < rows) sum += floor_row();
    checksum.fetch_add(static_cast<long long>(sum), std::memory_order_relaxed);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("%lld\n", checksum.load());
}
