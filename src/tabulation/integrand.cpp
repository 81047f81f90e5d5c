#include "tabulation/integrand.h"

#include <mutex>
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
// alone, never on x or a: they are formed once, by the same repeated
// addition and the same logarithm as an evaluation would form them, so every
// stored value is the one a fresh evaluation gives.
struct NodeTable {
  double z[kInteriorNodes];
  long double ln_z[kInteriorNodes];
};
NodeTable node_table;

// The first interior node of the partition with n intervals.
constexpr int first_node(int n) { return (n - 1) * (n - 2) / 2; }

// Forms the partitions n = 2 + part, 2 + part + parts, …: interleaved shares
// cost about the same.
void build_node_share(int part, int parts) {
  for (int n = 2 + part; n <= kMaxIntervals; n += parts) {
    double h = store_real(4.0L / n);
    double z = 1;
    for (int k = first_node(n); k < first_node(n + 1); ++k) {
      z = store_real(static_cast<long double>(z) + h);
      node_table.z[k] = z;
    }
    // The logarithms in a pass of their own, where they overlap each other.
    for (int k = first_node(n); k < first_node(n + 1); ++k)
      node_table.ln_z[k] = x87::natural_log(node_table.z[k]);
  }
}

std::once_flag node_table_built;

const NodeTable& nodes() {
  std::call_once(node_table_built, [] { build_node_share(0, 1); });
  return node_table;
}

}  // namespace

void prepare_node_table(int threads) {
  std::call_once(node_table_built, [threads] {
    std::vector<std::thread> helpers;
    for (int part = 1; part < threads; ++part)
      helpers.emplace_back(build_node_share, part, threads);
    build_node_share(0, threads);
    for (std::thread& helper : helpers) helper.join();
  });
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
    // denominator ends the pass before its 0 would be added to SUM. (Keep
    // this loop's shape: the x87 code the compiler makes of other,
    // equivalent shapes has run at half this speed.)
    const NodeTable& table = nodes();
    const double* z = table.z + first_node(N);
    const long double* ln_z = table.ln_z + first_node(N);
    for (int k = 0; k < N - 1; ++k) {
      double q = integrand(z[k], ln_z[k], X, A, ERR);
      if (ERR == 1) return 0;  // no caller reads the value
      SUM = store_real(static_cast<long double>(SUM) + q);
    }
  }
  // F at the lower limit first, then at the upper one; ERR keeps the upper
  // one's status. ln 1 is exactly 0, ln 5 is formed once.
  static const long double ln_upper = x87::natural_log(BC);
  double lower = integrand(AN, 0.0L, X, A, ERR);
  double upper = integrand(BC, ln_upper, X, A, ERR);
  return store_real((static_cast<long double>(lower) + upper + 2.0L * SUM) *
                    (static_cast<long double>(H) / 2));
}

}  // namespace tabulation
