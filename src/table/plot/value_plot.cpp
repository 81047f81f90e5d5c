#include "table/plot/value_plot.h"

#include <algorithm>
#include <cmath>

#include "base/x87.h"
#include "table/plot/series.h"

namespace table {

namespace {

// What is drawn: every row's x; y where it is a value (and, on a logarithmic
// axis, positive); the exact y the same way, where there is one.
struct ValueSeries {
  PlotRows rows;
  Curve table, exact;
  Range kept;  // all but the table's values in pole rows
  int left_out = 0, exact_left_out = 0;
  bool any_exact = false;

  ValueSeries(const std::vector<PlotPoint>& points, bool log_y);
};

ValueSeries::ValueSeries(const std::vector<PlotPoint>& points, bool log_y)
    : rows(points.size()), table(points.size()), exact(points.size()) {
  auto axis_value = [&](double y) { return log_y ? x87::decimal_log(static_cast<Real>(y)) : y; };
  for (size_t i = 0; i < points.size(); ++i) {
    const PlotPoint& p = points[i];
    rows.add(i, p.x, p.pole, p.discontinuity);
    if (p.has_exact) {
      any_exact = true;
      if (!log_y || p.exact > 0) {
        exact.draw(i, axis_value(p.exact));
        kept.hold(exact.ys[i]);
      } else {
        ++exact_left_out;
      }
    }
    if (p.discontinuity) continue;
    if (log_y && !(p.y > 0)) {
      ++left_out;
      continue;
    }
    table.draw(i, axis_value(p.y));
    if (!p.pole) kept.hold(table.ys[i]);
  }
}

// Both curves' values.
Range all_values(const ValueSeries& s) {
  Range all = s.exact.range;
  if (s.table.range.any) {
    all.hold(s.table.range.lo);
    all.hold(s.table.range.hi);
  }
  return all;
}

// The table's values in pole rows mean nothing; where they would squeeze
// the rest into less than half the height, the axis follows the rest and
// they are marked at its edge.
bool clips_pole_rows(const ValueSeries& s, bool log_y) {
  const Range all = all_values(s);
  const Range& kept = s.kept;
  const Real kept_span = kept.hi - kept.lo;
  return kept.any && all.hi - all.lo > 2 * std::max<Real>(kept_span, log_y ? 1 : 0) &&
         (log_y || all.hi - all.lo > 2 * std::max(std::fabs(kept.lo), std::fabs(kept.hi)) * 1e-3L);
}

// Beyond the axis a point is drawn just past its edge, where the clip hides
// it and the path still leaves in its direction; a triangle marks it.
// Returns the count of points so marked.
int mark_beyond_the_axis(Curve& table, const Frame& f, const std::vector<Real>& xs,
                         std::string& marks) {
  int clipped = 0;
  const Real span = f.y_axis.hi - f.y_axis.lo;
  for (size_t i = 0; i < xs.size(); ++i) {
    Real& y = table.ys[i];
    if (!table.drawn[i] || (y >= f.y_axis.lo && y <= f.y_axis.hi)) continue;
    ++clipped;
    const bool above = y > f.y_axis.hi;
    y = above ? f.y_axis.hi + span * 0.05L : f.y_axis.lo - span * 0.05L;
    const double x = f.px(xs[i]);
    const double edge = above ? PlotArea::kTop + 1 : PlotArea::kBottom - 1;
    const double tip = above ? -1 : 1;  // the triangle points off the axis
    appendf(marks, "<path d=\"M%.2f,%.2f l-4,%.1f h8 z\"/>\n", x, edge, tip * -7);
  }
  return clipped;
}

// With the reference, an entry for each thing drawn, and only for those.
void append_value_legend(std::string& svg, const ValueSeries& s, bool any_pole) {
  if (!s.any_exact && !any_pole) return;
  std::vector<LegendItem> legend;
  const auto any = [](const Curve& c) {
    return std::find(c.drawn.begin(), c.drawn.end(), true) != c.drawn.end();
  };
  if (any(s.table)) legend.push_back({LegendItem::kLine, kTableColour, "the table's y"});
  if (any(s.exact)) legend.push_back({LegendItem::kLine, kExactColour, "y from the exact S"});
  if (any_pole)
    legend.push_back({LegendItem::kBand, kPoleColour, "a pole in [1, 5] (principal value)"});
  append_legend(svg, legend);
}

std::string value_notes(const ValueSeries& s, int clipped) {
  std::string notes = discontinuities_note(s.rows.discontinuities);
  if (s.any_exact && s.left_out + s.exact_left_out > 0) {
    // Each curve's own count: the exact one has values where the table has none.
    add_note(notes, counted(s.left_out, "table value", "table values") + " and " +
                        counted(s.exact_left_out, "exact value", "exact values") +
                        " ≤ 0 left out of the logarithmic axis");
  } else if (s.left_out > 0) {
    add_note(notes,
             counted(s.left_out, "value", "values") + " ≤ 0 left out of the logarithmic axis");
  }
  if (clipped > 0)
    add_note(notes, counted(clipped, "pole row's value", "pole rows' values") +
                        " beyond the y axis, marked at its edge");
  add_note(notes, one_spot_note(s.rows.x_range.lo, s.rows.x_range.hi, s.rows.xs.size()));
  return notes;
}

}  // namespace

std::string value_plot(const std::vector<PlotPoint>& points, const PlotTitle& title, bool log_y) {
  ValueSeries s(points, log_y);
  const bool clipping = clips_pole_rows(s, log_y);
  const Range shown = clipping ? s.kept : all_values(s);
  const Frame f = make_frame(
      linear_axis(s.rows.x_range.lo, s.rows.x_range.hi, 0.02L),
      log_y ? logarithmic_axis(shown.lo, shown.hi) : linear_axis(shown.lo, shown.hi, 0.04L));
  std::string edge_marks;
  const int clipped = clipping ? mark_beyond_the_axis(s.table, f, s.rows.xs, edge_marks) : 0;

  std::string svg;
  append_frame(svg, f,
               {"y(x) = x·S(x) + e^x + a",
                "y(x) = x·S(x) + eˣ + a,   S(x) = ∫ from 1 to 5 of ln z / (a·z + x) dz",
                log_y ? "y (logarithmic)" : "y"},
               title);
  const bool any_pole = append_pole_bands(svg, f, s.rows.xs, s.rows.pole);
  append_discontinuities(svg, f, s.rows.gaps);

  // The exact curve under the table's.
  svg += "<g clip-path=\"url(#area)\">\n";
  if (s.any_exact)
    append_trace(svg, trace(f, s.rows.xs, s.exact.ys, s.exact.drawn, 4), kExactColour, 5);
  append_trace(svg, trace(f, s.rows.xs, s.table.ys, s.table.drawn, 2.5), kTableColour, 2);
  svg += "</g>\n";
  if (!edge_marks.empty())
    svg += std::string("<g fill=\"") + kTableColour + "\">\n" + edge_marks + "</g>\n";
  append_value_legend(svg, s, any_pole);
  return finished(svg, f, value_notes(s, clipped), all_values(s).any);
}

}  // namespace table
