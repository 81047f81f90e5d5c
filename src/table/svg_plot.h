// A line plot of y over x as a self-contained SVG document: axes with ticks
// and labels, the table's values in the title, gaps where rows are
// discontinuities (or, on a logarithmic axis, where y is not positive).
#pragma once

#include <string>
#include <vector>

#include "table/command_line.h"

namespace table {

struct PlotPoint {
  double x = 0;
  double y = 0;
  bool discontinuity = false;  // y is no value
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

}  // namespace table
