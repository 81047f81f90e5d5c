/*
 * Writes the parts of an SVG picture as text appended to the caller's string, in the order they
 * are to be painted. make_frame comes first: it settles the plot area's left and right edges, on
 * which Frame::px and every later piece depend. append_frame then opens the document and defines
 * the clip named "area", which the pole bands and the callers' curves refer to. finished closes
 * the root element, so it has to be the last call.
 */
#include "table/plot/svg_document.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace table {

namespace {

// Rows this many pixels apart, or more, are marked with a dot each: they can
// be told apart.
constexpr double kDotSpacing = 5;
// The narrowest pole band, in pixels: a lone row's band shows.
constexpr double kLeastBand = 8;

// About the width of a label in the picture's 13-pixel font.
int label_width(const std::string& label) { return static_cast<int>(label.size()) * 8; }

// Linear, and from may be the larger end: py passes 420 and 80, so a value halfway along the axis
// lands at 250. The axis needs hi and lo apart, as it is divided by their difference.
Real map(Real value, const Axis& axis, Real from, Real to) {
  return from + (value - axis.lo) / (axis.hi - axis.lo) * (to - from);
}

// The XML declaration, the picture, its title, its white ground and the
// plot area's clip.
void append_head(std::string& svg, const Frame& f, const char* document_title) {
  using A = PlotArea;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  appendf(svg,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
          "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" "
          "font-size=\"13\">\n",
          A::kWidth, A::kHeight, A::kWidth, A::kHeight);
  svg += "<title>";
  // Goes in unescaped, like the heading and the y axis's name, so these texts must already be
  // valid as XML.
  svg += document_title;
  svg += "</title>\n";
  appendf(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", A::kWidth, A::kHeight);
  appendf(svg,
          "<defs><clipPath id=\"area\"><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>"
          "</clipPath></defs>\n",
          f.left, A::kTop, f.right - f.left, A::kBottom - A::kTop);
}

// The heading: the function, then the values it was tabulated with, on one
// line where they fit the picture, else on two.
void append_headings(std::string& svg, const char* heading, const PlotTitle& title) {
  using A = PlotArea;
  appendf(svg,
          "<text x=\"%d\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">"
          "%s</text>\n",
          A::kWidth / 2, heading);
  auto digits = [&](double value) { return title_digits(title, value); };
  const std::string interval = "Xn = " + digits(title.XN) + ",  Xk = " + digits(title.XK) +
                               ",  N = " + std::to_string(title.NI);
  const std::string function = "a = " + digits(title.A) + ",  Eps = " + digits(title.EPS);
  // The 24 is the joining comma and two spaces at 8 pixels each. Up to 91 characters in the two
  // parts stay on one line (728 + 24 = 752, under 760); 92 give 760 and are split.
  if (label_width(interval + function) + 24 < A::kWidth - 40) {
    appendf(svg, "<text x=\"%d\" y=\"52\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval + ",  " + function).c_str());
  } else {
    appendf(svg,
            "<text x=\"%d\" y=\"45\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n"
            "<text x=\"%d\" y=\"60\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval).c_str(), A::kWidth / 2, escaped(function).c_str());
  }
}

// The grid lines at the ticks.
void append_grid(std::string& svg, const Frame& f) {
  using A = PlotArea;
  // Written before the axes, so that the black frame covers the ends of the grey lines.
  svg += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (const Tick& t : f.x_axis.ticks)
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", f.px(t.at), A::kTop,
            f.px(t.at), A::kBottom);
  for (const Tick& t : f.y_axis.ticks)
    appendf(svg, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", f.left, f.py(t.at),
            f.right, f.py(t.at));
  svg += "</g>\n";
}

// The frame, the ticks, their labels and the axes' names.
void append_axes(std::string& svg, const Frame& f, const char* y_name) {
  using A = PlotArea;
  const int left = f.left, right = f.right;
  svg += "<g stroke=\"#000000\" stroke-width=\"1\">\n";
  appendf(svg, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\"/>\n", left,
          A::kTop, right - left, A::kBottom - A::kTop);
  for (const Tick& t : f.x_axis.ticks)
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", f.px(t.at), A::kBottom,
            f.px(t.at), A::kBottom + 5);
  for (const Tick& t : f.y_axis.ticks)
    appendf(svg, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", left - 5, f.py(t.at),
            left, f.py(t.at));
  svg += "</g>\n";
  svg += "<g text-anchor=\"middle\">\n";
  for (const Tick& t : f.x_axis.ticks)
    appendf(svg, "<text x=\"%.2f\" y=\"%d\">%s</text>\n", f.px(t.at), A::kBottom + 20,
            escaped(t.label).c_str());
  svg += "</g>\n<g text-anchor=\"end\">\n";
  // Labels end 8 pixels left of the frame, clear of the 5-pixel ticks; 4.5 pixels down from the
  // tick sets the baseline so that the digits are centred on it.
  for (const Tick& t : f.y_axis.ticks)
    appendf(svg, "<text x=\"%d\" y=\"%.2f\">%s</text>\n", left - 8, f.py(t.at) + 4.5,
            escaped(t.label).c_str());
  svg += "</g>\n";
  appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\">x</text>\n",
          (left + right) / 2, A::kBottom + 42);
  // Turned about its own anchor point, so the name stays at the middle of the plot's height and
  // reads upwards.
  appendf(svg,
          "<text x=\"18\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\" "
          "transform=\"rotate(-90 18 %d)\">%s</text>\n",
          (A::kTop + A::kBottom) / 2, (A::kTop + A::kBottom) / 2, y_name);
}

void append_nothing_drawn(std::string& svg, const Frame& f) {
  // A third of the way down the plot area, at 193.
  appendf(svg,
          "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"16\" fill=\"#8a1c1c\">"
          "no value to draw</text>\n",
          (f.left + f.right) / 2, PlotArea::kTop + (PlotArea::kBottom - PlotArea::kTop) / 3);
}

}  // namespace

std::string escaped(const std::string& text) {
  std::string out;
  // One pass, so the ampersand of an added entity is not escaped again. The bytes of a UTF-8
  // character outside ASCII match no case and pass through whole.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string title_digits(const PlotTitle& title, double value) {
  return title.digits == Digits::kScreen ? screen_digits(value) : exact_digits(value);
}

double Frame::px(Real x) const { return static_cast<double>(map(x, x_axis, left, right)); }

double Frame::py(Real y) const {
  // Bottom before top: SVG's y grows downwards, while larger values are to stand higher.
  return static_cast<double>(map(y, y_axis, PlotArea::kBottom, PlotArea::kTop));
}

// The left edge moves right to make room for the y labels, the right edge
// left for half the last x label.
Frame make_frame(Axis x_axis, Axis y_axis) {
  using A = PlotArea;
  Frame f{std::move(x_axis), std::move(y_axis)};
  int y_labels = 0;
  // label_width counts bytes, and a superscript takes two or three, so such labels get ample room:
  // "10⁻⁷" is 8 bytes, 64 pixels, and moves the left edge to 36 + 64 + 10 = 110.
  for (const Tick& t : f.y_axis.ticks) y_labels = std::max(y_labels, label_width(t.label));
  f.left = std::max(A::kLeft, 36 + y_labels + 10);
  // The last x label is centred on its tick and may reach half its width past the frame; 6 pixels
  // are kept free at the picture's edge. Ten characters give 800 - 6 - 40 = 754.
  f.right = f.x_axis.ticks.empty()
                ? A::kRight
                : std::min(A::kRight, A::kWidth - 6 - label_width(f.x_axis.ticks.back().label) / 2);
  return f;
}

void append_frame(std::string& svg, const Frame& f, const FrameNames& names,
                  const PlotTitle& title) {
  // The head opens the root element and defines the clip, so nothing may be written before it.
  append_head(svg, f, names.document_title);
  append_headings(svg, names.heading, title);
  append_grid(svg, f);
  append_axes(svg, f, names.y_name);
}

void append_discontinuities(std::string& svg, const Frame& f, const std::vector<Real>& xs) {
  if (xs.empty()) return;
  svg += "<g stroke=\"#d62728\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\">\n";
  long last_column = -1;
  for (Real at : xs) {
    const double x = f.px(at);
    const long column = std::lround(x);
    // Abscissas at pixels 200.2 and 200.4 share column 200 and get one line. Only the previous
    // column is remembered, so this relies on equal columns being neighbours in xs.
    if (column == last_column) continue;
    last_column = column;
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", x, PlotArea::kTop, x,
            PlotArea::kBottom);
  }
  svg += "</g>\n";
}

bool append_pole_bands(std::string& svg, const Frame& f, const std::vector<Real>& xs,
                       const std::vector<bool>& pole) {
  std::string bands;
  for (size_t i = 0; i < xs.size(); ++i) {
    // A band is made at the first row of a run; the run's other rows are skipped here.
    if (!pole[i] || (i > 0 && pole[i - 1])) continue;
    size_t last = i;
    while (last + 1 < xs.size() && pole[last + 1]) ++last;
    // With rows at 1, 2, 3, 4 and poles at 2 and 3 the band runs from 1.5 to 3.5. A run that
    // begins at the first row or ends at the last stops at that row, having no neighbour to reach
    // towards.
    const Real from = i > 0 ? (xs[i - 1] + xs[i]) / 2 : xs[i];
    const Real to = last + 1 < xs.size() ? (xs[last] + xs[last + 1]) / 2 : xs[last];
    double x0 = std::max<double>(f.px(from), f.left), x1 = std::min<double>(f.px(to), f.right);
    // Widened about its middle: 100 to 102 becomes 97 to 105. At the left edge the band moves
    // right and keeps its 8 pixels; at the right edge it is cut at the frame.
    if (x1 - x0 < kLeastBand) {
      const double middle = (x0 + x1) / 2;
      x0 = std::max<double>(middle - kLeastBand / 2, f.left);
      x1 = std::min<double>(x0 + kLeastBand, f.right);
    }
    appendf(bands, "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\"/>\n", x0, PlotArea::kTop,
            x1 - x0, PlotArea::kBottom - PlotArea::kTop);
  }
  // No empty group is written, and the caller leaves the pole out of its legend.
  if (bands.empty()) return false;
  svg += std::string("<g fill=\"") + kPoleColour +
         "\" opacity=\"0.5\" clip-path=\"url(#area)\">\n" + bands + "</g>\n";
  return true;
}

Trace trace(const Frame& f, const std::vector<Real>& xs, const std::vector<Real>& ys,
            const std::vector<bool>& drawn, double radius) {
  Trace t;
  const double across = xs.empty() ? 0 : std::fabs(f.px(xs.back()) - f.px(xs.front()));
  // The average distance between rows, undrawn ones included, so gaps in the curve do not change
  // the choice of dots.
  const double spacing = xs.size() > 1 ? across / static_cast<double>(xs.size() - 1) : 0;
  const bool dot_every_row = spacing >= kDotSpacing || across < 1;
  // For 101 rows over 660 pixels the spacing is 6.6: every drawn row has a dot, at 0.8 of the
  // radius. From 10 pixels on the dots are full size.
  const double row_radius = spacing >= 2 * kDotSpacing ? radius : radius * 0.8;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (!drawn[i]) continue;
    // A run begins or ends at an undrawn neighbour or at the end of the rows; a point that does
    // both stands alone.
    const bool starts = i == 0 || !drawn[i - 1];
    const bool ends = i + 1 == xs.size() || !drawn[i + 1];
    const double x = f.px(xs[i]), y = f.py(ys[i]);
    if ((starts && ends) || dot_every_row)
      appendf(t.dots, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\"/>\n", x, y,
              starts && ends ? radius : row_radius);
    // A lone point is left out of the path, where a move without a line would paint nothing; it
    // has its dot instead, at the full radius. Rows drawn, drawn, undrawn, drawn give one "M … L
    // …" and one dot.
    if (!(starts && ends)) {
      appendf(t.path, "%s%.2f,%.2f", starts ? (t.path.empty() ? "M" : " M") : " L", x, y);
    }
  }
  return t;
}

void append_trace(std::string& svg, const Trace& t, const char* colour, double width,
                  const char* extra) {
  if (!t.path.empty()) {
    // extra is put inside the tag as it stands, directly after an attribute, so a text that is not
    // empty must begin with a space.
    appendf(svg,
            "<path fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" stroke-linejoin=\"round\"%s "
            "d=\"",
            colour, width, extra);
    // Appended directly and not through appendf, which would cut a long path at 511 bytes.
    svg += t.path + "\"/>\n";
  }
  if (!t.dots.empty()) {
    appendf(svg, "<g fill=\"%s\"%s>\n", colour, extra);
    svg += t.dots + "</g>\n";
  }
}

void append_legend(std::string& svg, const std::vector<LegendItem>& items) {
  // About 7 pixels a character in the legend's 12-pixel font.
  auto item_width = [](const LegendItem& item) {
    // The 20-pixel sample and a gap of 6, the label, then 18 pixels before the next item. A label
    // of three bytes makes 26 + 21 + 18 = 65.
    return 26 + static_cast<int>(item.label.size()) * 7 + 18;
  };
  int width = 0;
  for (const LegendItem& item : items) width += item_width(item);
  int x = PlotArea::kWidth / 2 - width / 2;
  const int y = PlotArea::kTop - 6;  // below a subtitle on two lines
  svg += "<g font-size=\"12\" fill=\"#333333\">\n";
  for (const LegendItem& item : items) {
    switch (item.kind) {
      case LegendItem::kLine:
        // The sample lies 4 pixels above the baseline, about the middle of the letters' height.
        appendf(
            svg,
            "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"3\"/>\n", x,
            y - 4, x + 20, y - 4, item.colour);
        break;
      case LegendItem::kDashed:
        appendf(svg,
                "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"1.5\" "
                "stroke-dasharray=\"5 3\"/>\n",
                x, y - 4, x + 20, y - 4, item.colour);
        break;
      case LegendItem::kBand:
        appendf(svg,
                "<rect x=\"%d\" y=\"%d\" width=\"20\" height=\"11\" fill=\"%s\" "
                "opacity=\"0.5\"/>\n",
                x, y - 10, item.colour);
        break;
    }
    appendf(svg, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 26, y, escaped(item.label).c_str());
    // The same width as in the sum above, or the row would no longer be centred.
    x += item_width(item);
  }
  svg += "</g>\n";
}

std::string discontinuities_note(int discontinuities) {
  // The empty text for none is dropped by add_note, so callers need no test of their own.
  return discontinuities > 0
             ? counted(discontinuities, "discontinuity (dashed)", "discontinuities (dashed)")
             : std::string();
}

std::string one_spot_note(Real lo, Real hi, size_t rows) {
  // Equal ends, as from a single row, hide no difference and get no note. Rows that differ get one
  // only where one_spot, the test by which the axis widens its span, finds them too close.
  if (!(lo < hi) || !one_spot(lo, hi)) return {};
  char spread[32];
  std::snprintf(spread, sizeof spread, "%.2Lg", hi - lo);
  return counted(static_cast<int>(rows), "row", "rows") + " within " + spread +
         " of each other in x, closer than the axis shows: drawn at one x";
}

void add_note(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  // The separator goes only between notes, so the line neither begins nor ends with one.
  if (!notes.empty()) notes += ";  ";
  notes += note;
}

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string finished(std::string& svg, const Frame& f, const std::string& notes, bool drawn) {
  // Placed 12 pixels above the picture's lower edge, under the x axis's name.
  if (!notes.empty())
    appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#8a1c1c\">%s</text>\n",
            (f.left + f.right) / 2, PlotArea::kHeight - 12, escaped(notes).c_str());
  if (!drawn) append_nothing_drawn(svg, f);
  svg += "</svg>\n";
  // svg is a reference, so a plain return would copy the whole document. The move hands its text
  // over instead, and the caller must not go on using its string's contents.
  return std::move(svg);
}

}  // namespace table
