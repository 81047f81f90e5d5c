// The plots on arbitrary rows (doubles as a table can hold them: finite, any
// size, discontinuities, poles and exact values anywhere): they never crash or
// hang, and no coordinate or label in them is a NaN or an infinity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "table/plot/error_plot.h"
#include "table/plot/value_plot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool log_y = data[0] & 1;
  std::vector<table::PlotPoint> points;
  std::vector<table::ErrorPoint> errors;
  for (size_t at = 1; at + 17 <= size; at += 17) {
    // The flags: a discontinuity, a pole, an exact y (the y of the row
    // before), an error (y itself).
    const uint8_t flags = data[at + 16];
    table::PlotPoint point;
    std::memcpy(&point.x, data + at, 8);
    std::memcpy(&point.y, data + at + 8, 8);
    point.discontinuity = flags & 1;
    point.pole = flags & 2;
    point.has_exact = flags & 4;
    point.exact = points.empty() ? point.y : points.back().y;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return -1;
    points.push_back(point);
    errors.push_back({point.x, point.y, (flags & 8) != 0, point.discontinuity, point.pole});
  }
  if (points.empty() || points.size() > 2000) return -1;
  const table::PlotTitle title{1, 2, 3, data[0] & 2 ? -1.0 : 4e-7, 5};
  for (const std::string& svg :
       {table::value_plot(points, title, log_y), table::error_plot(errors, title)}) {
    FUZZ_CHECK(svg.find("nan") == std::string::npos && svg.find("inf") == std::string::npos);
    FUZZ_CHECK(svg.size() < 64 * 1024 + points.size() * 400);
  }
  return 0;
}
