/*
 * Draws the errors of a run of rows as one SVG picture. A single pass over the points sorts them
 * into drawn logarithms, exact hits, rows without an exact value and discontinuities; the ranges
 * gathered there set both axes. The pieces are then appended to one string, where a later piece is
 * painted over an earlier one. Heights are decimal logarithms from the gathering on, since the y
 * axis and Frame::py take them in that form.
 */
#include "table/plot/error_plot.h"

#include <cmath>

#include "base/x87.h"
#include "table/plot/series.h"

namespace table {

namespace {

// log10 |S − S_exact| where it is a value and not 0.
struct ErrorSeries {
  PlotRows rows;
  Curve errors;
  // Rows left out of the curve, for the notes: an error of 0 has no logarithm. Discontinuities are
  // counted in rows, not in missing.
  int exact = 0, missing = 0;

  explicit ErrorSeries(const std::vector<ErrorPoint>& points);
};

ErrorSeries::ErrorSeries(const std::vector<ErrorPoint>& points)
    : rows(points.size()), errors(points.size()) {
  for (size_t i = 0; i < points.size(); ++i) {
    const ErrorPoint& p = points[i];
    // Added before a row can be skipped, so that xs and pole keep the same indices as the curve
    // and the x axis spans the skipped rows too.
    rows.add(i, p.x, p.pole, p.discontinuity);
    if (p.discontinuity) continue;
    if (!p.has_error) {
      ++missing;
    } else if (p.error == 0) {
      ++exact;
    } else {
      // The sign is dropped: an error of -0.001 stands at -3.
      errors.draw(i, x87::decimal_log(std::fabs(static_cast<Real>(p.error))));
    }
  }
}

// The label's baseline 5 pixels above the line, or 15 below it where a label
// above would reach the frame's top line (its 13-pixel glyphs rise some 10
// pixels over the baseline) and the legend over it.
double eps_label_baseline(double line) {
  // With kTop at 80, a line at 97 has its label at 92, and one at 96 has it below, at 111.
  return line - 5 - 12 >= PlotArea::kTop ? line - 5 : line + 15;
}

// The dashed line at Eps, and its label.
void append_eps_line(std::string& svg, const Frame& f, Real eps, const PlotTitle& title) {
  const double y = f.py(eps);
  appendf(svg,
          "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\" "
          "stroke-dasharray=\"5 3\"/>\n",
          f.left, y, f.right, y, kEpsColour);
  appendf(svg, "<text x=\"%d\" y=\"%.2f\" fill=\"%s\">Eps = %s</text>\n", f.left + 6,
          eps_label_baseline(y), kEpsColour, escaped(title_digits(title, title.EPS)).c_str());
}

void append_error_legend(std::string& svg, bool any_error, bool eps_line, bool any_pole) {
  std::vector<LegendItem> legend;
  if (any_error) legend.push_back({LegendItem::kLine, kTableColour, "|S − S_exact|"});
  if (eps_line)
    legend.push_back(
        {LegendItem::kDashed, kEpsColour, "Eps, the tolerance successive sums were compared with"});
  if (any_pole) legend.push_back({LegendItem::kBand, kPoleColour, "a pole in [1, 5]"});
  append_legend(svg, legend);
}

std::string error_notes(const ErrorSeries& s, bool eps_line) {
  std::string notes = discontinuities_note(s.rows.discontinuities);
  if (s.exact > 0) add_note(notes, counted(s.exact, "row", "rows") + " with S = S_exact left out");
  if (s.missing > 0) add_note(notes, counted(s.missing, "row", "rows") + " without an exact value");
  if (!eps_line) add_note(notes, "Eps ≤ 0: no line");
  add_note(notes, one_spot_note(s.rows.x_range.lo, s.rows.x_range.hi, s.rows.xs.size()));
  return notes;
}

}  // namespace

std::string error_plot(const std::vector<ErrorPoint>& points, const PlotTitle& title) {
  const ErrorSeries s(points);
  // Eps where it is positive, so that its line always shows.
  const bool eps_line = title.EPS > 0;
  const Real eps = eps_line ? x87::decimal_log(static_cast<Real>(title.EPS)) : 0;
  Range y_range = s.errors.range;
  // Without this the line could fall outside the axis; with no error to draw, Eps alone sets the
  // range.
  if (eps_line) y_range.hold(eps);
  const Frame f = make_frame(linear_axis(s.rows.x_range.lo, s.rows.x_range.hi, 0.02L),
                             logarithmic_axis(y_range.lo, y_range.hi));

  std::string svg;
  append_frame(svg, f,
               {"|S − S_exact| over x",
                "|S − S_exact|: the trapezoid value's distance from the exact integral",
                "|S − S_exact| (logarithmic)"},
               title);
  // Before the curve, so that the shading lies under it.
  const bool any_pole = append_pole_bands(svg, f, s.rows.xs, s.rows.pole);
  append_discontinuities(svg, f, s.rows.gaps);
  if (eps_line) append_eps_line(svg, f, eps, title);
  svg += "<g clip-path=\"url(#area)\">\n";
  append_trace(svg, trace(f, s.rows.xs, s.errors.ys, s.errors.drawn, 2.5), kTableColour, 2);
  svg += "</g>\n";
  append_error_legend(svg, s.errors.range.any, eps_line, any_pole);
  // Eps does not count as drawn: with its line alone the picture still says there is no value.
  return finished(svg, f, error_notes(s, eps_line), s.errors.range.any);
}

}  // namespace table
