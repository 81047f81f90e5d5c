// The plots in this process: the axes as rows of range → ticks, and what the
// legend, the Eps line and the notes say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/plot/error_plot.h"
#include "table/plot/value_plot.h"

namespace {

using table::ErrorPoint;
using table::PlotPoint;
using table::PlotTitle;

std::vector<std::string> labels(const table::Axis& axis) {
  std::vector<std::string> out;
  for (const table::Tick& tick : axis.ticks) out.push_back(tick.label);
  return out;
}

// Decimal logarithms of the values → the labels; every span labelled near
// both its ends, every label of an axis in one style.
TEST(PlotAxis, LogarithmicTicksReachBothEndsInOneStyle) {
  struct Row {
    long double lo, hi;
    std::vector<std::string> ticks;
  };
  const Row rows[] = {
      {-15.2, 2.4, {"10⁻¹³", "10⁻⁹", "10⁻⁵", "10⁻¹", "10³"}},
      {-6, 0, {"10⁻⁶", "10⁻⁴", "10⁻²", "10⁰"}},
      {-300, 300, {"10⁻³²⁴", "10⁻²¹⁶", "10⁻¹⁰⁸", "10⁰", "10¹⁰⁸", "10²¹⁶", "10³²⁴"}},
      {-1.3, -0.2, {"0.05", "0.10", "0.20", "0.50"}},
      {3.1, 5, {"2000", "5000", "10000", "20000", "50000", "100000"}},
      {-0.2, 0.1, {"0.7", "0.8", "0.9", "1.0", "1.1", "1.2"}},
      // Units of 10⁻⁶ for a step of 10⁻⁷: one decimal, however 10⁻⁷'s
      // logarithm rounds.
      {-6.4, -5.2, {"0.5e-6", "1.0e-6", "2.0e-6", "5.0e-6"}},
  };
  for (const Row& row : rows) {
    const table::Axis axis = table::logarithmic_axis(row.lo, row.hi);
    EXPECT_EQ(labels(axis), row.ticks) << row.lo << " .. " << row.hi;
    ASSERT_FALSE(axis.ticks.empty());
    // No more than a fifth of the axis unlabelled at either end.
    const long double fifth = (axis.hi - axis.lo) / 5;
    EXPECT_LE(axis.ticks.front().at - axis.lo, fifth) << row.lo << " .. " << row.hi;
    EXPECT_LE(axis.hi - axis.ticks.back().at, fifth) << row.lo << " .. " << row.hi;
  }
}

TEST(PlotAxis, LinearTicks) {
  EXPECT_EQ(labels(table::linear_axis(-3, 3, 0.02L)),
            (std::vector<std::string>{"-3", "-2", "-1", "0", "1", "2", "3"}));
  EXPECT_EQ(labels(table::linear_axis(-1e12, 0, 0.02L)),
            (std::vector<std::string>{"-1.0e12", "-0.8e12", "-0.6e12", "-0.4e12", "-0.2e12", "0"}));
  // A step of 10⁻⁷ has no decimal in units of 10⁻⁷, on every system.
  EXPECT_EQ(labels(table::linear_axis(0, 6e-7L, 0)),
            (std::vector<std::string>{"0", "1e-7", "2e-7", "3e-7", "4e-7", "5e-7", "6e-7"}));
}

const PlotTitle kTitle{.XN = -3, .XK = 3, .A = -1, .EPS = 1e-6, .NI = 3};

bool has(const std::string& svg, const std::string& text) {
  return svg.find(text) != std::string::npos;
}

// The Eps line is named for what it is, and its number is the subtitle's.
TEST(ErrorPlot, EpsIsTheToleranceWrittenAsTheSubtitleWritesIt) {
  const std::vector<ErrorPoint> points = {{.x = 0, .error = 1e-5, .has_error = true},
                                          {.x = 1, .error = 2e-5, .has_error = true}};
  const std::string screen = table::error_plot(points, kTitle);
  EXPECT_TRUE(has(screen, ">Eps = 1.00000000000000E-006<")) << screen;
  EXPECT_TRUE(has(screen, "Eps = 1.00000000000000E-006</text>"));
  EXPECT_TRUE(has(screen, "Eps, the tolerance successive sums were compared with"));
  EXPECT_FALSE(has(screen, "where the rule stops"));
  PlotTitle exact = kTitle;
  exact.digits = table::Digits::kExact;
  EXPECT_TRUE(has(table::error_plot(points, exact), ">Eps = 1e-06<"));
}

// The Eps line's height and its label's baseline, in the picture's pixels.
struct EpsLabel {
  double line = -1, baseline = -1;
};

EpsLabel eps_label(const std::string& svg) {
  EpsLabel label;
  const size_t line = svg.find("stroke=\"#2a7d2a\"");
  const size_t text = svg.find("fill=\"#2a7d2a\">Eps = ");
  if (line == std::string::npos || text == std::string::npos) return label;
  const size_t y1 = svg.rfind(" y1=\"", line), y = svg.rfind(" y=\"", text);
  label.line = std::stod(svg.substr(y1 + 5));
  label.baseline = std::stod(svg.substr(y + 4));
  return label;
}

// Wherever Eps falls on the axis, its label stands inside the plot area, off
// the frame's top line and the legend above it, beside its line and not on
// it: above the line, or below it where the line runs near the top.
TEST(ErrorPlot, EpsLabelStaysInsideThePlotArea) {
  using A = table::PlotArea;
  struct Case {
    const char* where;
    std::vector<double> errors;
    bool below;
  };
  const Case cases[] = {
      {"at the top: every error far below Eps", {1e-300, 2e-300}, true},
      {"just below the top", {1e-12, 1e-7}, true},
      {"in the middle", {1e-5, 1e-7}, false},
      {"at the bottom: every error far above Eps", {1e3, 2e3}, false},
      {"alone: no error to draw", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<ErrorPoint> points;
    for (double e : c.errors)
      points.push_back({.x = static_cast<double>(points.size()), .error = e, .has_error = true});
    if (points.empty()) points.push_back({.x = 0, .discontinuity = true});
    const EpsLabel label = eps_label(table::error_plot(points, kTitle));
    ASSERT_GT(label.line, 0) << c.where;
    // The glyphs of the 13-pixel font rise some 10 pixels over the baseline
    // and reach 3 below it.
    EXPECT_GE(label.baseline - 12, A::kTop) << c.where;
    EXPECT_LE(label.baseline + 3, A::kBottom) << c.where;
    EXPECT_TRUE(label.baseline <= label.line - 5 || label.baseline - 12 >= label.line + 2)
        << c.where;
    EXPECT_EQ(label.baseline > label.line, c.below) << c.where;
  }
}

// Rows whose abscissas the x axis cannot tell apart stand at one x: a note
// says so in both plots, wherever the abscissas do differ.
TEST(Plot, RowsAtOneSpotOfTheXAxisAreNoted) {
  struct Case {
    std::vector<double> xs;
    std::string note;  // empty: none
  };
  const Case cases[] = {
      {{1, 1.0000000000000249, 1.0000000000000497, 1.0000000000000746, 1.0000000000000995},
       "5 rows within 9.9e-14 of each other in x, closer than the axis shows: drawn at one x"},
      {{-1e300, -1e300 * (1 - 1e-15)}, "2 rows within 1e+285 of each other in x"},
      {{0, 1e-13}, ""},  // about 0 every difference shows
      {{1, 1.000001}, ""},
      {{3, 3, 3}, ""},  // one abscissa: nothing to tell apart
      {{2}, ""},
  };
  for (const Case& c : cases) {
    std::vector<PlotPoint> points;
    std::vector<ErrorPoint> errors;
    for (double x : c.xs) {
      points.push_back({.x = x, .y = 1});
      errors.push_back({.x = x, .error = 1e-7, .has_error = true});
    }
    for (const std::string& svg :
         {table::value_plot(points, kTitle, false), table::error_plot(errors, kTitle)}) {
      if (c.note.empty()) {
        EXPECT_FALSE(has(svg, "closer than the axis shows")) << c.xs.front();
      } else {
        EXPECT_TRUE(has(svg, c.note)) << c.xs.front();
      }
    }
  }
}

// No legend entry for what is not drawn: a lone pole row with no value has
// its band and the band's entry only.
TEST(Plot, LegendNamesOnlyWhatIsDrawn) {
  const std::string lone =
      table::value_plot({{.x = -5, .discontinuity = true, .pole = true}}, kTitle, false);
  EXPECT_TRUE(has(lone, "a pole in [1, 5]"));
  EXPECT_TRUE(has(lone, "<g fill=\"#ee9990\""));  // the band
  EXPECT_FALSE(has(lone, "the table's y"));
  EXPECT_FALSE(has(lone, "y from the exact S"));
  const std::string lone_error =
      table::error_plot({{.x = -5, .discontinuity = true, .pole = true}}, kTitle);
  EXPECT_FALSE(has(lone_error, "|S − S_exact|</text>"));
  EXPECT_TRUE(has(lone_error, "a pole in [1, 5]"));

  const std::string both = table::value_plot({{.x = 0, .y = 1, .has_exact = true, .exact = 1},
                                              {.x = 1, .y = 2, .has_exact = true, .exact = 2}},
                                             kTitle, false);
  EXPECT_TRUE(has(both, "the table's y"));
  EXPECT_TRUE(has(both, "y from the exact S"));
  EXPECT_FALSE(has(both, "a pole in [1, 5]"));
  // Without the reference, no legend at all.
  EXPECT_FALSE(
      has(table::value_plot({{.x = 0, .y = 1}, {.x = 1, .y = 2}}, kTitle, false), "the table's y"));
}

// On a logarithmic axis each curve's values ≤ 0 are counted apart.
TEST(Plot, LogarithmicNoteCountsEachCurve) {
  const std::vector<PlotPoint> points = {
      {.x = 0, .y = 1, .has_exact = true, .exact = 1},
      {.x = 1, .y = -1, .has_exact = true, .exact = 2},
      {.x = 2, .y = 3, .has_exact = true, .exact = -3},
      {.x = 3, .y = 4, .has_exact = true, .exact = 0},
  };
  EXPECT_TRUE(has(table::value_plot(points, kTitle, true),
                  "1 table value and 2 exact values ≤ 0 left out of the logarithmic axis"));
  EXPECT_TRUE(has(table::value_plot({{.x = 0, .y = 1}, {.x = 1, .y = -1}}, kTitle, true),
                  "1 value ≤ 0 left out of the logarithmic axis"));
}

// The table's values in pole rows, far beyond the rest, would squeeze it
// flat: the axis follows the rest, they are marked at its edge and counted.
TEST(Plot, PoleRowsValuesBeyondTheRestAreClippedAndMarked) {
  std::vector<PlotPoint> points;
  for (int i = 0; i < 10; ++i) {
    const bool pole = i >= 6;
    const double y = pole ? (i % 2 == 0 ? 300 : -200) : i * 0.1;
    points.push_back({.x = i * 1.0, .y = y, .has_exact = true, .exact = i * 0.1, .pole = pole});
  }
  const std::string svg = table::value_plot(points, kTitle, false);
  EXPECT_TRUE(has(svg, "4 pole rows' values beyond the y axis, marked at its edge")) << svg;
  EXPECT_FALSE(has(svg, ">300<"));
  EXPECT_FALSE(has(svg, ">-200<"));
  EXPECT_TRUE(has(svg, "h8 z\"/>"));  // the marks
  // The same values outside pole rows are the curve itself: all shown.
  for (PlotPoint& p : points) p.pole = false;
  const std::string plain = table::value_plot(points, kTitle, false);
  EXPECT_FALSE(has(plain, "beyond the y axis"));
  EXPECT_FALSE(has(plain, "h8 z\"/>"));
}

}  // namespace
