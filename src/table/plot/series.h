// What a plot gathers from the rows before it draws them: every row's x and
// whether it is shaded for a pole, the discontinuities' abscissas, and the
// curves, each a value at the rows where it is drawn. Both plots gather
// their rows here.
#pragma once

#include <cstddef>
#include <vector>

namespace table {

using Real = long double;  // wide enough for any difference of two doubles

// Grows a range to hold a value.
struct Range {
  bool any = false;
  Real lo = 0, hi = 0;
  void hold(Real value) {
    if (!any || value < lo) lo = value;
    if (!any || value > hi) hi = value;
    any = true;
  }
};

struct PlotRows {
  std::vector<Real> xs;
  std::vector<bool> pole;  // the row is shaded
  std::vector<Real> gaps;  // the discontinuities' abscissas
  Range x_range;
  int discontinuities = 0;

  explicit PlotRows(size_t rows) : xs(rows), pole(rows) {}

  void add(size_t row, double x, bool shaded, bool discontinuity) {
    xs[row] = x;
    x_range.hold(x);
    pole[row] = shaded;
    if (discontinuity) {
      ++discontinuities;
      gaps.push_back(x);
    }
  }
};

struct Curve {
  std::vector<Real> ys;
  std::vector<bool> drawn;
  Range range;

  explicit Curve(size_t rows) : ys(rows), drawn(rows) {}

  void draw(size_t row, Real y) {
    ys[row] = y;
    drawn[row] = true;
    range.hold(y);
  }
};

}  // namespace table
