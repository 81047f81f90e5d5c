// The parts of the plots' SVG documents: the picture's frame (the head, the
// headings, the grid, the axes with their ticks and labels), the shaded pole
// rows, the dashed discontinuities, the curves, the legend and the notes
// under the plot. The two plots are put together from them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "table/plot/axis.h"
#include "table/text/digits.h"

namespace table {

using Real = long double;  // wide enough for any difference of two doubles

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

inline constexpr const char* kTableColour = "#1f5fbf";
inline constexpr const char* kExactColour = "#f28e2b";
inline constexpr const char* kPoleColour = "#ee9990";
inline constexpr const char* kEpsColour = "#2a7d2a";

// printf into the document, a piece at most 511 bytes long.
template <class... Values>
void appendf(std::string& out, const char* format, Values... values) {
  char text[512];
  int length = std::snprintf(text, sizeof text, format, values...);
  if (length > 0)
    out.append(text, static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
}

// Only the command's own texts reach the picture; escaped all the same.
std::string escaped(const std::string& text);

// A number as the subtitle writes it: in the digits the rows are written in.
std::string title_digits(const PlotTitle& title, double value);

// The plot area and its axes.
struct Frame {
  Axis x_axis, y_axis;
  int left = PlotArea::kLeft, right = PlotArea::kRight;
  double px(Real x) const;
  double py(Real y) const;
};

Frame make_frame(Axis x_axis, Axis y_axis);

// The names a plot's frame shows: the document's title, the heading above
// the plot, the y axis's name.
struct FrameNames {
  const char* document_title;
  const char* heading;
  const char* y_name;
};

// The document's head, the heading and the values below it, the grid, the
// frame, the ticks and their labels, the axes' names.
void append_frame(std::string& svg, const Frame& f, const FrameNames& names,
                  const PlotTitle& title);

// A dashed line at each of the abscissas (one per pixel column).
void append_discontinuities(std::string& svg, const Frame& f, const std::vector<Real>& xs);

// The rows whose integrand has a pole, shaded: a band for each run of them,
// reaching halfway to the rows on either side, and wide enough to be seen
// where that is less. False where there is none.
bool append_pole_bands(std::string& svg, const Frame& f, const std::vector<Real>& xs,
                       const std::vector<bool>& pole);

// One curve through the drawn points: a subpath for each run of them, a dot
// for a lone one, and a dot at every row where the rows are far enough apart
// to be seen, or all at one spot (where a path would not show); on rows
// closer than twice that, the dots are smaller.
struct Trace {
  std::string path, dots;
};
Trace trace(const Frame& f, const std::vector<Real>& xs, const std::vector<Real>& ys,
            const std::vector<bool>& drawn, double radius);
void append_trace(std::string& svg, const Trace& t, const char* colour, double width,
                  const char* extra = "");

// A line of samples and their names above the plot area.
struct LegendItem {
  enum Kind { kLine, kDashed, kBand } kind;
  const char* colour;
  std::string label;
};
void append_legend(std::string& svg, const std::vector<LegendItem>& items);

// The first note under a plot: how many rows are discontinuities (dashed);
// empty where none is.
std::string discontinuities_note(int discontinuities);
// Where the rows' abscissas differ but the x axis cannot tell them apart
// (they stand at one spot of it): a note that says so; empty otherwise.
std::string one_spot_note(Real lo, Real hi, size_t rows);
// A note under the plot, after the ones before it; an empty one adds nothing.
void add_note(std::string& notes, const std::string& note);
// "1 row", "2 rows".
std::string counted(int count, const char* one, const char* many);

// The notes under the x axis's label, a word where nothing is drawn, and the
// document's end.
std::string finished(std::string& svg, const Frame& f, const std::string& notes, bool drawn);

}  // namespace table
