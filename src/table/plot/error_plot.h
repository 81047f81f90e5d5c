// The plot of |S − S_exact| over x as a self-contained SVG document, on a
// logarithmic axis, with a line at Eps (when it is positive); gaps at
// discontinuities, rows without an error or with none at all left out and
// counted.
#pragma once

#include <string>
#include <vector>

#include "table/plot/svg_document.h"

namespace table {

// One row of the error plot.
struct ErrorPoint {
  double x = 0;
  double error = 0;        // S − S_exact
  bool has_error = false;  // false: no S (a discontinuity) or no exact value
  bool discontinuity = false;
  bool pole = false;  // a pole inside (1, 5): the error is the principal value's
};

std::string error_plot(const std::vector<ErrorPoint>& points, const PlotTitle& title);

}  // namespace table
