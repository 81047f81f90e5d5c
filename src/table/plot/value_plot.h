// The plot of y over x as a self-contained SVG document: axes with ticks and
// labels, the table's values in the title, gaps where rows are
// discontinuities (or, on a logarithmic axis, where a value is not
// positive); with the reference, y from the exact integral under the
// table's, and the pole rows shaded.
#pragma once

#include <string>
#include <vector>

#include "table/plot/svg_document.h"

namespace table {

struct PlotPoint {
  double x = 0;
  double y = 0;
  bool discontinuity = false;  // y is no value
  // With the reference: y from the exact integral, drawn under the table's,
  // and whether the integrand has a pole inside (1, 5), where S_exact is its
  // principal value (the row is shaded).
  bool has_exact = false;
  double exact = 0;
  bool pole = false;
};

std::string value_plot(const std::vector<PlotPoint>& points, const PlotTitle& title, bool log_y);

}  // namespace table
