#include "table/plot/svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "table/text/digits.h"

namespace table {

namespace {

using Real = long double;  // wide enough for any difference of two doubles

// Rows this many pixels apart, or more, are marked with a dot each: they can
// be told apart.
constexpr double kDotSpacing = 5;
// The narrowest pole band, in pixels: a lone row's band shows.
constexpr double kLeastBand = 8;
// A guard on the tick loops: a step chosen for six ticks never gives more.
constexpr size_t kMostTicks = 30;

// 1, 2 or 5 times a power of ten, near span / wanted.
Real nice_step(Real span, int wanted) {
  const Real raw = span / wanted;
  const Real magnitude = std::pow(10.0L, std::floor(std::log10(raw)));
  const Real norm = raw / magnitude;
  return (norm < 1.5L ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
}

// A tick's value with as many digits as the axis's step needs: plain
// decimals for ordinary sizes, otherwise in units of the axis's largest power
// of ten, all ticks alike: "-1.0e12", "-0.8e12".
std::string number_label(Real value, Real step, Real largest) {
  if (std::fabs(value) < step * 1e-6L) return "0";  // no "-0" and no 1e-17 at the origin
  const int top = static_cast<int>(std::floor(std::log10(largest > step ? largest : step)));
  const int last = static_cast<int>(std::floor(std::log10(step)));
  char text[64];
  if (top < 6 && top >= -4) {
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                last >= 0    ? 0
                                : -last > 20 ? 20
                                             : -last);
    return std::string(text, result.ptr);
  }
  const int decimals = top - last > 17 ? 17 : top - last;
  const Real mantissa = value / std::pow(10.0L, static_cast<Real>(top));
  auto result =
      std::to_chars(text, text + sizeof text, mantissa, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr) + "e" + std::to_string(top);
}

// A span that is no span gets room around its value.
void widen(Real& lo, Real& hi) {
  const Real size = std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi);
  if (hi - lo > size * 1e-12L) return;
  const Real pad = size > 0 ? size * 0.05L : 1;
  lo -= pad;
  hi += pad;
}

}  // namespace

Axis linear_axis(Real lo, Real hi, Real room) {
  widen(lo, hi);
  Axis axis;
  axis.lo = lo - (hi - lo) * room;
  axis.hi = hi + (hi - lo) * room;
  const Real step = nice_step(axis.hi - axis.lo, 6);
  const Real largest = std::fmax(std::fabs(axis.lo), std::fabs(axis.hi));
  for (Real k = std::ceil(axis.lo / step); k * step <= axis.hi && axis.ticks.size() < kMostTicks;
       ++k)
    axis.ticks.push_back({k * step, number_label(k * step, step, largest)});
  return axis;
}

namespace {

// Every decade written alike, 10⁰ and 10¹ too.
std::string power_of_ten(long exponent) {
  static const char* const kSuperscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  std::string text = exponent < 0 ? "10⁻" : "10";
  for (char digit : digits) text += kSuperscripts[digit - '0'];
  return text;
}

}  // namespace

// lo and hi are decimal logarithms. Over three decades or more, whole
// decades a whole number of decades apart, counted down from the top one, so
// that labels reach both ends. Over one to three, 1, 2 and 5 times each
// decade, written as plain values alike. Below one, plain values placed
// where their logarithms fall.
Axis logarithmic_axis(Real lo, Real hi) {
  Axis axis;
  if (hi - lo >= 1) {
    axis.lo = lo - (hi - lo) * 0.04L;
    axis.hi = hi + (hi - lo) * 0.04L;
    if (axis.hi - axis.lo >= 3) {
      const Real step = std::ceil((axis.hi - axis.lo) / 6);
      for (Real k = std::floor(axis.hi); k >= axis.lo && axis.ticks.size() < kMostTicks; k -= step)
        axis.ticks.insert(axis.ticks.begin(), {k, power_of_ten(static_cast<long>(k))});
      return axis;
    }
    const Real unit = std::pow(10.0L, std::floor(axis.lo)), high = std::pow(10.0L, axis.hi);
    for (Real decade = std::floor(axis.lo); decade <= std::floor(axis.hi); ++decade) {
      for (int m : {1, 2, 5}) {
        const Real at = decade + std::log10(static_cast<Real>(m));
        if (at < axis.lo || at > axis.hi) continue;
        axis.ticks.push_back({at, number_label(m * std::pow(10.0L, decade), unit, high)});
      }
    }
    return axis;
  }
  Real low = std::pow(10.0L, lo), high = std::pow(10.0L, hi);
  widen(low, high);  // the values stay positive: the room is a twentieth of them
  axis.lo = std::log10(low) - (std::log10(high) - std::log10(low)) * 0.04L;
  axis.hi = std::log10(high) + (std::log10(high) - std::log10(low)) * 0.04L;
  low = std::pow(10.0L, axis.lo);
  high = std::pow(10.0L, axis.hi);
  const Real step = nice_step(high - low, 5);
  for (Real k = std::ceil(low / step); k * step <= high && axis.ticks.size() < kMostTicks; ++k)
    if (k * step > 0)
      axis.ticks.push_back({std::log10(k * step), number_label(k * step, step, high)});
  return axis;
}

namespace {

// About the width of a label in the picture's 13-pixel font.
int label_width(const std::string& label) { return static_cast<int>(label.size()) * 8; }

Real map(Real value, const Axis& axis, Real from, Real to) {
  return from + (value - axis.lo) / (axis.hi - axis.lo) * (to - from);
}

void appendf(std::string& out, const char* format, auto... values) {
  char text[512];
  int length = std::snprintf(text, sizeof text, format, values...);
  if (length > 0)
    out.append(text, static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
}

// Only the command's own texts reach the picture; escaped all the same.
std::string escaped(const std::string& text) {
  std::string out;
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

constexpr const char* kTableColour = "#1f5fbf";
constexpr const char* kExactColour = "#f28e2b";
constexpr const char* kPoleColour = "#ee9990";
constexpr const char* kEpsColour = "#2a7d2a";

// A number as the subtitle writes it: in the digits the rows are written in.
std::string title_digits(const PlotTitle& title, double value) {
  return title.digits == Digits::kScreen ? screen_digits(value) : exact_digits(value);
}

// The plot area and its axes: the left edge moves right to make room for the
// y labels, the right edge left for half the last x label.
struct Frame {
  Axis x_axis, y_axis;
  int left = PlotArea::kLeft, right = PlotArea::kRight;
  double px(Real x) const { return static_cast<double>(map(x, x_axis, left, right)); }
  double py(Real y) const {
    return static_cast<double>(map(y, y_axis, PlotArea::kBottom, PlotArea::kTop));
  }
};

Frame make_frame(Axis x_axis, Axis y_axis) {
  using A = PlotArea;
  Frame f{std::move(x_axis), std::move(y_axis)};
  int y_labels = 0;
  for (const Tick& t : f.y_axis.ticks) y_labels = std::max(y_labels, label_width(t.label));
  f.left = std::max(A::kLeft, 36 + y_labels + 10);
  f.right = f.x_axis.ticks.empty()
                ? A::kRight
                : std::min(A::kRight, A::kWidth - 6 - label_width(f.x_axis.ticks.back().label) / 2);
  return f;
}

// The document's head, the heading and the values below it, the grid, the
// frame, the ticks and their labels, the axes' names.
void append_frame(std::string& svg, const Frame& f, const char* document_title, const char* heading,
                  const PlotTitle& title, const char* y_name) {
  using A = PlotArea;
  const int left = f.left, right = f.right;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  appendf(svg,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
          "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" "
          "font-size=\"13\">\n",
          A::kWidth, A::kHeight, A::kWidth, A::kHeight);
  svg += "<title>";
  svg += document_title;
  svg += "</title>\n";
  appendf(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", A::kWidth, A::kHeight);
  appendf(svg,
          "<defs><clipPath id=\"area\"><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>"
          "</clipPath></defs>\n",
          left, A::kTop, right - left, A::kBottom - A::kTop);

  // Title: the function, then the values it was tabulated with.
  appendf(svg,
          "<text x=\"%d\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">"
          "%s</text>\n",
          A::kWidth / 2, heading);
  auto digits = [&](double value) { return title_digits(title, value); };
  const std::string interval = "Xn = " + digits(title.XN) + ",  Xk = " + digits(title.XK) +
                               ",  N = " + std::to_string(title.NI);
  const std::string function = "a = " + digits(title.A) + ",  Eps = " + digits(title.EPS);
  // One line where it fits the picture, else two.
  if (label_width(interval + function) + 24 < A::kWidth - 40) {
    appendf(svg, "<text x=\"%d\" y=\"52\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval + ",  " + function).c_str());
  } else {
    appendf(svg,
            "<text x=\"%d\" y=\"45\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n"
            "<text x=\"%d\" y=\"60\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval).c_str(), A::kWidth / 2, escaped(function).c_str());
  }

  // Grid and ticks.
  svg += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (const Tick& t : f.x_axis.ticks)
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", f.px(t.at), A::kTop,
            f.px(t.at), A::kBottom);
  for (const Tick& t : f.y_axis.ticks)
    appendf(svg, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", left, f.py(t.at), right,
            f.py(t.at));
  svg += "</g>\n";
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
  for (const Tick& t : f.y_axis.ticks)
    appendf(svg, "<text x=\"%d\" y=\"%.2f\">%s</text>\n", left - 8, f.py(t.at) + 4.5,
            escaped(t.label).c_str());
  svg += "</g>\n";
  appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\">x</text>\n",
          (left + right) / 2, A::kBottom + 42);
  appendf(svg,
          "<text x=\"18\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\" "
          "transform=\"rotate(-90 18 %d)\">%s</text>\n",
          (A::kTop + A::kBottom) / 2, (A::kTop + A::kBottom) / 2, y_name);
}

// A dashed line at each of the abscissas (one per pixel column).
void append_discontinuities(std::string& svg, const Frame& f, const std::vector<Real>& xs) {
  if (xs.empty()) return;
  svg += "<g stroke=\"#d62728\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\">\n";
  long last_column = -1;
  for (Real at : xs) {
    const double x = f.px(at);
    const long column = std::lround(x);
    if (column == last_column) continue;
    last_column = column;
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", x, PlotArea::kTop, x,
            PlotArea::kBottom);
  }
  svg += "</g>\n";
}

// The rows whose integrand has a pole, shaded: a band for each run of them,
// reaching halfway to the rows on either side, and wide enough to be seen
// where that is less. False where there is none.
bool append_pole_bands(std::string& svg, const Frame& f, const std::vector<Real>& xs,
                       const std::vector<bool>& pole) {
  std::string bands;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (!pole[i] || (i > 0 && pole[i - 1])) continue;
    size_t last = i;
    while (last + 1 < xs.size() && pole[last + 1]) ++last;
    const Real from = i > 0 ? (xs[i - 1] + xs[i]) / 2 : xs[i];
    const Real to = last + 1 < xs.size() ? (xs[last] + xs[last + 1]) / 2 : xs[last];
    double x0 = std::max<double>(f.px(from), f.left), x1 = std::min<double>(f.px(to), f.right);
    if (x1 - x0 < kLeastBand) {
      const double middle = (x0 + x1) / 2;
      x0 = std::max<double>(middle - kLeastBand / 2, f.left);
      x1 = std::min<double>(x0 + kLeastBand, f.right);
    }
    appendf(bands, "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\"/>\n", x0, PlotArea::kTop,
            x1 - x0, PlotArea::kBottom - PlotArea::kTop);
  }
  if (bands.empty()) return false;
  svg += std::string("<g fill=\"") + kPoleColour +
         "\" opacity=\"0.5\" clip-path=\"url(#area)\">\n" + bands + "</g>\n";
  return true;
}

// One curve through the drawn points: a subpath for each run of them, a dot
// for a lone one, and a dot at every row where the rows are far enough apart
// to be seen, or all at one spot (where a path would not show); on rows
// closer than twice that, the dots are smaller.
struct Trace {
  std::string path, dots;
};

Trace trace(const Frame& f, const std::vector<Real>& xs, const std::vector<Real>& ys,
            const std::vector<bool>& drawn, double radius) {
  Trace t;
  const double across = xs.empty() ? 0 : std::fabs(f.px(xs.back()) - f.px(xs.front()));
  const double spacing = xs.size() > 1 ? across / static_cast<double>(xs.size() - 1) : 0;
  const bool dot_every_row = spacing >= kDotSpacing || across < 1;
  const double row_radius = spacing >= 2 * kDotSpacing ? radius : radius * 0.8;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (!drawn[i]) continue;
    const bool starts = i == 0 || !drawn[i - 1];
    const bool ends = i + 1 == xs.size() || !drawn[i + 1];
    const double x = f.px(xs[i]), y = f.py(ys[i]);
    if ((starts && ends) || dot_every_row)
      appendf(t.dots, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\"/>\n", x, y,
              starts && ends ? radius : row_radius);
    if (!(starts && ends)) {
      appendf(t.path, "%s%.2f,%.2f", starts ? (t.path.empty() ? "M" : " M") : " L", x, y);
    }
  }
  return t;
}

void append_trace(std::string& svg, const Trace& t, const char* colour, double width,
                  const char* extra = "") {
  if (!t.path.empty()) {
    appendf(svg,
            "<path fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" stroke-linejoin=\"round\"%s "
            "d=\"",
            colour, width, extra);
    svg += t.path + "\"/>\n";
  }
  if (!t.dots.empty()) {
    appendf(svg, "<g fill=\"%s\"%s>\n", colour, extra);
    svg += t.dots + "</g>\n";
  }
}

// A line of samples and their names above the plot area.
struct LegendItem {
  enum Kind { kLine, kDashed, kBand } kind;
  const char* colour;
  std::string label;
};

void append_legend(std::string& svg, const std::vector<LegendItem>& items) {
  // About 7 pixels a character in the legend's 12-pixel font.
  auto item_width = [](const LegendItem& item) {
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
    x += item_width(item);
  }
  svg += "</g>\n";
}

void append_notes(std::string& svg, const Frame& f, const std::string& notes) {
  if (!notes.empty())
    appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#8a1c1c\">%s</text>\n",
            (f.left + f.right) / 2, PlotArea::kHeight - 12, escaped(notes).c_str());
}

void append_nothing_drawn(std::string& svg, const Frame& f) {
  appendf(svg,
          "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"16\" fill=\"#8a1c1c\">"
          "no value to draw</text>\n",
          (f.left + f.right) / 2, PlotArea::kTop + (PlotArea::kBottom - PlotArea::kTop) / 3);
}

// The notes under the x axis's label, a word where nothing is drawn, and the
// document's end.
std::string finished(std::string& svg, const Frame& f, const std::string& notes, bool drawn) {
  append_notes(svg, f, notes);
  if (!drawn) append_nothing_drawn(svg, f);
  svg += "</svg>\n";
  return std::move(svg);
}

void add_note(std::string& notes, const std::string& note) {
  if (!notes.empty()) notes += ";  ";
  notes += note;
}

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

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

}  // namespace

std::string svg_plot(const std::vector<PlotPoint>& points, const PlotTitle& title, bool log_y) {
  // What is drawn: every row's x; y where it is a value (and, on a
  // logarithmic axis, positive); the exact y the same way, when there is one.
  Range x_range, y_range, kept_range;  // kept: all but the table's values in pole rows
  int discontinuities = 0, left_out = 0, exact_left_out = 0;
  bool any_exact = false;
  const size_t n = points.size();
  std::vector<Real> xs(n), ys(n), exact_ys(n), gaps;
  std::vector<bool> drawn(n), exact_drawn(n), pole(n);
  auto axis_value = [&](double y) { return log_y ? std::log10(static_cast<Real>(y)) : y; };
  for (size_t i = 0; i < n; ++i) {
    const PlotPoint& p = points[i];
    xs[i] = p.x;
    x_range.hold(p.x);
    pole[i] = p.pole;
    if (p.has_exact) {
      any_exact = true;
      if (!log_y || p.exact > 0) {
        exact_ys[i] = axis_value(p.exact);
        exact_drawn[i] = true;
        y_range.hold(exact_ys[i]);
        kept_range.hold(exact_ys[i]);
      } else {
        ++exact_left_out;
      }
    }
    if (p.discontinuity) {
      ++discontinuities;
      gaps.push_back(p.x);
      continue;
    }
    if (log_y && !(p.y > 0)) {
      ++left_out;
      continue;
    }
    ys[i] = axis_value(p.y);
    y_range.hold(ys[i]);
    if (!p.pole) kept_range.hold(ys[i]);
    drawn[i] = true;
  }
  const bool any_y = y_range.any;
  // The table's values in pole rows mean nothing; where they would squeeze
  // the rest into less than half the height, the axis follows the rest and
  // they are marked at its edge.
  const Real kept_span = kept_range.hi - kept_range.lo;
  const bool clipping =
      kept_range.any && y_range.hi - y_range.lo > 2 * std::max<Real>(kept_span, log_y ? 1 : 0) &&
      (log_y || y_range.hi - y_range.lo >
                    2 * std::max(std::fabs(kept_range.lo), std::fabs(kept_range.hi)) * 1e-3L);
  const Range& shown = clipping ? kept_range : y_range;
  const Frame f = make_frame(
      linear_axis(x_range.lo, x_range.hi, 0.02L),
      log_y ? logarithmic_axis(shown.lo, shown.hi) : linear_axis(shown.lo, shown.hi, 0.04L));
  // Beyond the axis a point is drawn just past its edge, where the clip
  // hides it and the path still leaves in its direction.
  int clipped = 0;
  std::string edge_marks;
  if (clipping) {
    const Real span = f.y_axis.hi - f.y_axis.lo;
    for (size_t i = 0; i < n; ++i) {
      if (!drawn[i] || (ys[i] >= f.y_axis.lo && ys[i] <= f.y_axis.hi)) continue;
      ++clipped;
      const bool above = ys[i] > f.y_axis.hi;
      ys[i] = above ? f.y_axis.hi + span * 0.05L : f.y_axis.lo - span * 0.05L;
      const double x = f.px(xs[i]);
      const double y = above ? PlotArea::kTop + 1 : PlotArea::kBottom - 1;
      const double tip = above ? -1 : 1;  // the triangle points off the axis
      appendf(edge_marks, "<path d=\"M%.2f,%.2f l-4,%.1f h8 z\"/>\n", x, y, tip * -7);
    }
  }

  std::string svg;
  append_frame(svg, f, "y(x) = x·S(x) + e^x + a",
               "y(x) = x·S(x) + eˣ + a,   S(x) = ∫ from 1 to 5 of ln z / (a·z + x) dz", title,
               log_y ? "y (logarithmic)" : "y");
  const bool any_pole = append_pole_bands(svg, f, xs, pole);
  append_discontinuities(svg, f, gaps);

  // The exact curve under the table's.
  svg += "<g clip-path=\"url(#area)\">\n";
  if (any_exact) append_trace(svg, trace(f, xs, exact_ys, exact_drawn, 4), kExactColour, 5);
  append_trace(svg, trace(f, xs, ys, drawn, 2.5), kTableColour, 2);
  svg += "</g>\n";
  if (!edge_marks.empty())
    svg += std::string("<g fill=\"") + kTableColour + "\">\n" + edge_marks + "</g>\n";

  // With the reference, an entry for each thing drawn, and only for those.
  if (any_exact || any_pole) {
    std::vector<LegendItem> legend;
    if (std::find(drawn.begin(), drawn.end(), true) != drawn.end())
      legend.push_back({LegendItem::kLine, kTableColour, "the table's y"});
    if (std::find(exact_drawn.begin(), exact_drawn.end(), true) != exact_drawn.end())
      legend.push_back({LegendItem::kLine, kExactColour, "y from the exact S"});
    if (any_pole)
      legend.push_back({LegendItem::kBand, kPoleColour, "a pole in [1, 5] (principal value)"});
    append_legend(svg, legend);
  }

  // Notes, under the x axis's label.
  std::string notes;
  if (discontinuities > 0)
    add_note(notes, counted(discontinuities, "discontinuity (dashed)", "discontinuities (dashed)"));
  if (any_exact && left_out + exact_left_out > 0) {
    // Each curve's own count: the exact one has values where the table has none.
    add_note(notes, counted(left_out, "table value", "table values") + " and " +
                        counted(exact_left_out, "exact value", "exact values") +
                        " ≤ 0 left out of the logarithmic axis");
  } else if (left_out > 0) {
    add_note(notes, counted(left_out, "value", "values") + " ≤ 0 left out of the logarithmic axis");
  }
  if (clipped > 0)
    add_note(notes, counted(clipped, "pole row's value", "pole rows' values") +
                        " beyond the y axis, marked at its edge");
  return finished(svg, f, notes, any_y);
}

std::string error_plot(const std::vector<ErrorPoint>& points, const PlotTitle& title) {
  // log10 |S − S_exact| where it is a value and not 0; Eps where it is
  // positive, so that its line always shows.
  Range x_range, y_range;
  int discontinuities = 0, exact = 0, missing = 0;
  const size_t n = points.size();
  std::vector<Real> xs(n), ys(n), gaps;
  std::vector<bool> drawn(n), pole(n);
  for (size_t i = 0; i < n; ++i) {
    const ErrorPoint& p = points[i];
    xs[i] = p.x;
    x_range.hold(p.x);
    pole[i] = p.pole;
    if (p.discontinuity) {
      ++discontinuities;
      gaps.push_back(p.x);
    } else if (!p.has_error) {
      ++missing;
    } else if (p.error == 0) {
      ++exact;
    } else {
      ys[i] = std::log10(std::fabs(static_cast<Real>(p.error)));
      y_range.hold(ys[i]);
      drawn[i] = true;
    }
  }
  const bool any_error = y_range.any;
  const bool eps_line = title.EPS > 0;
  const Real eps = eps_line ? std::log10(static_cast<Real>(title.EPS)) : 0;
  if (eps_line) y_range.hold(eps);
  const Frame f = make_frame(linear_axis(x_range.lo, x_range.hi, 0.02L),
                             logarithmic_axis(y_range.lo, y_range.hi));

  std::string svg;
  append_frame(svg, f, "|S − S_exact| over x",
               "|S − S_exact|: the trapezoid value's distance from the exact integral", title,
               "|S − S_exact| (logarithmic)");
  const bool any_pole = append_pole_bands(svg, f, xs, pole);
  append_discontinuities(svg, f, gaps);
  if (eps_line) {
    const double y = f.py(eps);
    appendf(svg,
            "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\" "
            "stroke-dasharray=\"5 3\"/>\n",
            f.left, y, f.right, y, kEpsColour);
    appendf(svg, "<text x=\"%d\" y=\"%.2f\" fill=\"%s\">Eps = %s</text>\n", f.left + 6, y - 5,
            kEpsColour, escaped(title_digits(title, title.EPS)).c_str());
  }
  svg += "<g clip-path=\"url(#area)\">\n";
  append_trace(svg, trace(f, xs, ys, drawn, 2.5), kTableColour, 2);
  svg += "</g>\n";

  std::vector<LegendItem> legend;
  if (any_error) legend.push_back({LegendItem::kLine, kTableColour, "|S − S_exact|"});
  if (eps_line)
    legend.push_back(
        {LegendItem::kDashed, kEpsColour, "Eps, the tolerance successive sums were compared with"});
  if (any_pole) legend.push_back({LegendItem::kBand, kPoleColour, "a pole in [1, 5]"});
  append_legend(svg, legend);

  std::string notes;
  if (discontinuities > 0)
    add_note(notes, counted(discontinuities, "discontinuity (dashed)", "discontinuities (dashed)"));
  if (exact > 0) add_note(notes, counted(exact, "row", "rows") + " with S = S_exact left out");
  if (missing > 0) add_note(notes, counted(missing, "row", "rows") + " without an exact value");
  if (!eps_line) add_note(notes, "Eps ≤ 0: no line");
  return finished(svg, f, notes, any_error);
}

}  // namespace table
