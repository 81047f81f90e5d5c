// The cost of one integrand evaluation in a heavy row (every partition 1 … 499
// tried, then the chosen one again: 125,749 evaluations), beside the floor it
// is measured against: a bare loop of extended divisions over the nodes of
// the finest partition, with nothing rounded and nothing checked.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/x87.h"
#include "console/runtime_error.h"
#include "exact/exact_integral.h"
#include "tabulation/integrand.h"
#include "tabulation/row.h"

namespace {

constexpr int kIntervals = 499;
// Partitions 1 … 499 have n + 1 nodes each; the driver's last integral has 500.
constexpr double kRowEvaluations = (kIntervals + 1) * (kIntervals + 2) / 2 - 1 + kIntervals + 1;

struct Nodes {
  std::vector<double> z;
  std::vector<long double> ln_z;
};

// The interior nodes of the finest partition, formed as the integral forms
// them, and their logarithms.
Nodes finest_nodes() {
  Nodes nodes;
  double h = console::store_real(4.0L / kIntervals);
  double z = 1;
  for (int i = 1; i < kIntervals; ++i) {
    z = console::store_real(static_cast<long double>(z) + h);
    nodes.z.push_back(z);
    nodes.ln_z.push_back(x87::natural_log(z));
  }
  return nodes;
}

void per_evaluation(benchmark::State& state, double evaluations_per_iteration) {
  state.counters["ns_per_evaluation"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * evaluations_per_iteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void per_row(benchmark::State& state, double rows_per_iteration) {
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * rows_per_iteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DivisionFloor(benchmark::State& state) {
  const Nodes nodes = finest_nodes();
  double a = 1;
  double x = 0.5;
  const size_t count = nodes.z.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(x);
    long double s = 0;
    for (size_t i = 0; i < count; ++i)
      s += nodes.ln_z[i] / (static_cast<long double>(a) * nodes.z[i] + x);
    benchmark::DoNotOptimize(s);
  }
  per_evaluation(state, static_cast<double>(count));
}
BENCHMARK(DivisionFloor);

// One row to the ceiling, as the driver and the workers compute it.
void HeavyRow(benchmark::State& state) {
  tabulation::A = 1;
  double x = 0.5;
  benchmark::DoNotOptimize(tabulation::compute_row(x, -1));  // forms what is shared
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(tabulation::compute_row(x, -1));
  }
  per_evaluation(state, kRowEvaluations);
  per_row(state, 1);
}
BENCHMARK(HeavyRow);

// What --reference adds to a row: S, the error of the row's own S and y,
// each rounded once from the true value.
// The rows' own sums (Eps = 1e-6) are made before the clock starts.
void reference_rows(benchmark::State& state, const double* xs, int rows) {
  tabulation::A = 1;
  std::vector<double> sums(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) sums[i] = tabulation::compute_row(xs[i], 1e-6).S;
  for (auto _ : state) {
    for (int i = 0; i < rows; ++i) {
      const double x = xs[i];
      benchmark::DoNotOptimize(x);
      exact::ExactIntegral exact(x, 1);
      benchmark::DoNotOptimize(exact.S());
      benchmark::DoNotOptimize(exact.error_of(sums[i]));
      benchmark::DoNotOptimize(exact.y());
    }
  }
  per_row(state, rows);
}

// Abscissas that take both closed forms, poles and the plain rows.
void ExactIntegralOfARow(benchmark::State& state) {
  constexpr int kRows = 64;
  double xs[kRows];
  for (int i = 0; i < kRows; ++i) xs[i] = -8 + i * 0.25;
  reference_rows(state, xs, kRows);
}
BENCHMARK(ExactIntegralOfARow);

// Where the principal value passes through 0 (a = 1, x near −3.8578): the
// terms cancel and the precision climbs.
void ExactIntegralInTheZerosBand(benchmark::State& state) {
  constexpr int kRows = 16;
  double xs[kRows];
  for (int i = 0; i < kRows; ++i) xs[i] = -3.8578132429672696 + (i - 8) * 0x1p-50;
  reference_rows(state, xs, kRows);
}
BENCHMARK(ExactIntegralInTheZerosBand);

// The four integrals with 494 … 497 intervals in one interleaved pass: the
// refinement's inner loop alone.
void FourIntegralsAtTheCeiling(benchmark::State& state) {
  tabulation::A = 1;
  double x = 0.5;
  double values[4];
  benchmark::DoNotOptimize(tabulation::integrals_ahead(x, 494, 4, values));
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(tabulation::integrals_ahead(x, 494, 4, values));
    benchmark::DoNotOptimize(values);
  }
  per_evaluation(state, 495 + 496 + 497 + 498);
}
BENCHMARK(FourIntegralsAtTheCeiling);

// One INTEGRAL with 499 intervals on its own: a single sum, each addition
// waiting on the rounding of the one before.
void PlainIntegralOf499(benchmark::State& state) {
  tabulation::A = 1;
  int16_t err = 0;
  double x = 0.5;
  benchmark::DoNotOptimize(tabulation::INTEGRAL(x, kIntervals, err));
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(tabulation::INTEGRAL(x, kIntervals, err));
  }
  per_evaluation(state, kIntervals + 1);
}
BENCHMARK(PlainIntegralOf499);

}  // namespace

BENCHMARK_MAIN();
