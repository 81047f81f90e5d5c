// The cost of one table row that scrolls the screen: the row's cells written
// on the bottom row, then the whole screen up one row, as the screen asks for
// it. The screen's copy is a ring of rows, so a window of ten thousand rows
// costs what one of twenty-four does; a wider one costs its wider new row.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "terminal/screen_encoder.h"

namespace {

void ScrollingRow(benchmark::State& state) {
  const auto columns = static_cast<int16_t>(state.range(0));
  const auto rows = static_cast<int16_t>(state.range(1));
  static const base::Encoding encoding = base::encoding_for_codeset("UTF-8");
  std::string out;
  terminal::ScreenEncoder screen(out, encoding);
  screen.open(columns, rows, terminal::ScreenEncoder::Mode::kCursorAddressing);
  const char* row = "    1:  0.00000000000000E+000 -  2.00000000000000E+000";
  const auto length = static_cast<uint32_t>(std::strlen(row));
  const int16_t bottom = int16_t(rows - 1);
  const int16_t right = int16_t(columns - 1);
  for (auto _ : state) {
    screen.write(reinterpret_cast<const uint8_t*>(row), length, {0, bottom});
    screen.scroll({0, 1, right, bottom}, {0, 0, right, bottom}, {0, 0}, ' ');
    screen.set_cursor({0, bottom});
    benchmark::DoNotOptimize(out.data());
    out.clear();
  }
}
BENCHMARK(ScrollingRow)->Args({80, 24})->Args({80, 9998})->Args({9999, 9998});

}  // namespace

BENCHMARK_MAIN();
