// The plot on arbitrary rows (doubles as a table can hold them: finite, any
// size, discontinuities anywhere): it never crashes or hangs, and no
// coordinate or label in it is a NaN or an infinity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "table/svg_plot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool log_y = data[0] & 1;
  std::vector<table::PlotPoint> points;
  for (size_t at = 1; at + 17 <= size; at += 17) {
    table::PlotPoint point;
    std::memcpy(&point.x, data + at, 8);
    std::memcpy(&point.y, data + at + 8, 8);
    point.discontinuity = data[at + 16] & 1;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return -1;
    points.push_back(point);
  }
  if (points.empty() || points.size() > 2000) return -1;
  const std::string svg = table::svg_plot(points, table::PlotTitle{1, 2, 3, 4, 5}, log_y);
  FUZZ_CHECK(svg.find("nan") == std::string::npos && svg.find("inf") == std::string::npos);
  FUZZ_CHECK(svg.size() < 64 * 1024 + points.size() * 200);
  return 0;
}
