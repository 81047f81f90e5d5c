// The cost of one integrand evaluation inside the trapezoid sum, beside the
// floor it is measured against: a bare loop of the x87 logarithm over the
// same nodes.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/x87.h"
#include "console/runtime_error.h"
#include "tabulation/integrand.h"

namespace {

constexpr int kIntervals = 499;

// The interior nodes of the finest partition, formed as the integral forms them.
std::vector<double> finest_nodes() {
  std::vector<double> nodes;
  double h = console::store_real(4.0L / kIntervals);
  double z = 1;
  for (int i = 1; i < kIntervals; ++i) {
    z = console::store_real(static_cast<long double>(z) + h);
    nodes.push_back(z);
  }
  return nodes;
}

void BareLogarithm(benchmark::State& state) {
  const std::vector<double> nodes = finest_nodes();
  for (auto _ : state) {
    long double sum = 0;
    for (double z : nodes) sum += x87::natural_log(z);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_evaluation"] =
      benchmark::Counter(static_cast<double>(state.iterations() * nodes.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BareLogarithm);

// One INTEGRAL with 499 intervals: 498 interior evaluations and the two endpoints.
void IntegrandInTheSum(benchmark::State& state) {
  tabulation::A = 1;
  int16_t err = 0;
  double x = 0.5;
  benchmark::DoNotOptimize(tabulation::INTEGRAL(x, kIntervals, err));  // builds what is shared
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(tabulation::INTEGRAL(x, kIntervals, err));
  }
  state.counters["ns_per_evaluation"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (kIntervals + 1)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(IntegrandInTheSum);

// The integrand on its own, logarithm included, as the endpoints evaluate it.
void IntegrandAlone(benchmark::State& state) {
  const std::vector<double> nodes = finest_nodes();
  int16_t err = 0;
  for (auto _ : state) {
    double sum = 0;
    for (double z : nodes) sum += tabulation::F(z, 0.5, 1, err);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_evaluation"] =
      benchmark::Counter(static_cast<double>(state.iterations() * nodes.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(IntegrandAlone);

}  // namespace

BENCHMARK_MAIN();
