// Line plots as self-contained SVG documents: y over x, and the error of the
// trapezoid values over x; axes with ticks and labels, the table's values in
// the title, gaps where rows are discontinuities (or, on a logarithmic axis,
// where a value is not positive).
#pragma once

#include <string>
#include <vector>

#include "table/text/digits.h"

namespace table {

struct PlotPoint {
  double x = 0;
  double y = 0;
  bool discontinuity = false;  // y is no value
  // With the reference: y from the exact integral, drawn under the table's,
  // and whether the integrand has a pole (the row is shaded).
  bool has_exact = false;
  double exact = 0;
  bool pole = false;
};

// One row of the error plot.
struct ErrorPoint {
  double x = 0;
  double error = 0;        // S − S_exact
  bool has_error = false;  // false: no S (a discontinuity) or no exact value
  bool discontinuity = false;
  bool pole = false;
};

// The values in the subtitle, written in the digits the rows are written in.
struct PlotTitle {
  double XN = 0, XK = 0, A = 0, EPS = 0;
  int NI = 0;
  Digits digits = Digits::kScreen;
};

// The plot area inside the picture, in its pixels; tests look for the
// curve there. Long tick labels narrow it: the left edge moves right to make
// room for the y labels, the right edge left for half the last x label.
struct PlotArea {
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 500;
  static constexpr int kLeft = 96;    // at least
  static constexpr int kRight = 770;  // at most
  static constexpr int kTop = 80;
  static constexpr int kBottom = 420;
};

std::string svg_plot(const std::vector<PlotPoint>& points, const PlotTitle& title, bool log_y);

// |S − S_exact| over x on a logarithmic axis, with a line at Eps (when it is
// positive); gaps at discontinuities, rows without an error or with none at
// all left out and counted.
std::string error_plot(const std::vector<ErrorPoint>& points, const PlotTitle& title);

// An axis: its ends and its labelled ticks, in the axis's own units (log10
// of the value on a logarithmic axis).
struct Tick {
  long double at;
  std::string label;
};
struct Axis {
  long double lo = 0, hi = 1;
  std::vector<Tick> ticks;
};

// From lo to hi with room around them (a share of the span on each side),
// the ticks at the round values inside.
Axis linear_axis(long double lo, long double hi, long double room);

// lo and hi are decimal logarithms of the values.
Axis logarithmic_axis(long double lo, long double hi);

}  // namespace table
