#include "table/svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "table/row_text.h"

namespace table {

namespace {

using Real = long double;  // wide enough for any difference of two doubles

// Rows this many pixels apart, or more, are marked with a dot each: they can
// be told apart.
constexpr double kDotSpacing = 5;
// A guard on the tick loops: a step chosen for six ticks never gives more.
constexpr size_t kMostTicks = 30;

struct Tick {
  Real at;  // in the axis's own units (log10 y on a logarithmic axis)
  std::string label;
};

struct Axis {
  Real lo = 0, hi = 1;
  std::vector<Tick> ticks;
};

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

// The axis runs from lo to hi with room around them (a share of the span on
// each side), its ticks at the round values inside.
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

std::string power_of_ten(long exponent) {
  if (exponent == 0) return "1";
  if (exponent == 1) return "10";
  static const char* const kSuperscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
  std::string text = exponent < 0 ? "10⁻" : "10";
  for (char digit : digits) text += kSuperscripts[digit - '0'];
  return text;
}

// lo and hi are decimal logarithms. Whole decades when the values span more
// than one; otherwise plain values, placed where their logarithms fall.
Axis logarithmic_axis(Real lo, Real hi) {
  Axis axis;
  if (hi - lo >= 1) {
    axis.lo = lo - (hi - lo) * 0.04L;
    axis.hi = hi + (hi - lo) * 0.04L;
    Real step = nice_step(axis.hi - axis.lo, 6);
    step = step < 1 ? 1 : std::round(step);
    for (Real k = std::ceil(axis.lo / step); k * step <= axis.hi && axis.ticks.size() < kMostTicks;
         ++k)
      axis.ticks.push_back({k * step, power_of_ten(static_cast<long>(k * step))});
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

}  // namespace

std::string svg_plot(const std::vector<PlotPoint>& points, const PlotTitle& title, bool log_y) {
  using A = PlotArea;
  // What is drawn: every row's x; y where it is a value (and, on a
  // logarithmic axis, positive).
  bool any_x = false, any_y = false;
  Real x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  int discontinuities = 0, left_out = 0;
  std::vector<bool> drawn(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const PlotPoint& p = points[i];
    if (!any_x || p.x < x_lo) x_lo = p.x;
    if (!any_x || p.x > x_hi) x_hi = p.x;
    any_x = true;
    if (p.discontinuity) {
      ++discontinuities;
      continue;
    }
    if (log_y && !(p.y > 0)) {
      ++left_out;
      continue;
    }
    const Real y = log_y ? std::log10(static_cast<Real>(p.y)) : p.y;
    if (!any_y || y < y_lo) y_lo = y;
    if (!any_y || y > y_hi) y_hi = y;
    any_y = true;
    drawn[i] = true;
  }
  if (!any_y) y_lo = y_hi = log_y ? 0 : 0;
  const Axis x_axis = linear_axis(x_lo, x_hi, 0.02L);
  const Axis y_axis = log_y ? logarithmic_axis(y_lo, y_hi) : linear_axis(y_lo, y_hi, 0.04L);
  int y_labels = 0;
  for (const Tick& t : y_axis.ticks) y_labels = std::max(y_labels, label_width(t.label));
  const int left = std::max(A::kLeft, 36 + y_labels + 10);
  const int right =
      x_axis.ticks.empty()
          ? A::kRight
          : std::min(A::kRight, A::kWidth - 6 - label_width(x_axis.ticks.back().label) / 2);
  auto px = [&](Real x) { return static_cast<double>(map(x, x_axis, left, right)); };
  auto py = [&](Real y) { return static_cast<double>(map(y, y_axis, A::kBottom, A::kTop)); };
  auto y_of = [&](const PlotPoint& p) {
    return log_y ? std::log10(static_cast<Real>(p.y)) : static_cast<Real>(p.y);
  };

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  appendf(svg,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
          "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" "
          "font-size=\"13\">\n",
          A::kWidth, A::kHeight, A::kWidth, A::kHeight);
  svg += "<title>y(x) = x·S(x) + e^x + a</title>\n";
  appendf(svg, "<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", A::kWidth, A::kHeight);
  appendf(svg,
          "<defs><clipPath id=\"area\"><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>"
          "</clipPath></defs>\n",
          left, A::kTop, right - left, A::kBottom - A::kTop);

  // Title: the function, then the values it was tabulated with.
  appendf(svg,
          "<text x=\"%d\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">"
          "y(x) = x·S(x) + eˣ + a,   S(x) = ∫ from 1 to 5 of ln z / (a·z + x) dz</text>\n",
          A::kWidth / 2);
  auto digits = [&](double value) {
    return title.digits == Digits::kScreen ? screen_digits(value) : exact_digits(value);
  };
  const std::string interval = "Xn = " + digits(title.XN) + ",  Xk = " + digits(title.XK) +
                               ",  N = " + std::to_string(title.NI);
  const std::string function = "a = " + digits(title.A) + ",  Eps = " + digits(title.EPS);
  // One line where it fits the picture, else two.
  if (label_width(interval + function) + 24 < A::kWidth - 40) {
    appendf(svg, "<text x=\"%d\" y=\"52\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval + ",  " + function).c_str());
  } else {
    appendf(svg,
            "<text x=\"%d\" y=\"48\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n"
            "<text x=\"%d\" y=\"64\" text-anchor=\"middle\" fill=\"#333333\">%s</text>\n",
            A::kWidth / 2, escaped(interval).c_str(), A::kWidth / 2, escaped(function).c_str());
  }

  // Grid and ticks.
  svg += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (const Tick& t : x_axis.ticks)
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", px(t.at), A::kTop,
            px(t.at), A::kBottom);
  for (const Tick& t : y_axis.ticks)
    appendf(svg, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", left, py(t.at), right,
            py(t.at));
  svg += "</g>\n";
  svg += "<g stroke=\"#000000\" stroke-width=\"1\">\n";
  appendf(svg, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\"/>\n", left,
          A::kTop, right - left, A::kBottom - A::kTop);
  for (const Tick& t : x_axis.ticks)
    appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", px(t.at), A::kBottom,
            px(t.at), A::kBottom + 5);
  for (const Tick& t : y_axis.ticks)
    appendf(svg, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\"/>\n", left - 5, py(t.at), left,
            py(t.at));
  svg += "</g>\n";
  svg += "<g text-anchor=\"middle\">\n";
  for (const Tick& t : x_axis.ticks)
    appendf(svg, "<text x=\"%.2f\" y=\"%d\">%s</text>\n", px(t.at), A::kBottom + 20,
            escaped(t.label).c_str());
  svg += "</g>\n<g text-anchor=\"end\">\n";
  for (const Tick& t : y_axis.ticks)
    appendf(svg, "<text x=\"%d\" y=\"%.2f\">%s</text>\n", left - 8, py(t.at) + 4.5,
            escaped(t.label).c_str());
  svg += "</g>\n";
  appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\">x</text>\n",
          (left + right) / 2, A::kBottom + 42);
  appendf(svg,
          "<text x=\"18\" y=\"%d\" text-anchor=\"middle\" font-style=\"italic\" "
          "transform=\"rotate(-90 18 %d)\">%s</text>\n",
          (A::kTop + A::kBottom) / 2, (A::kTop + A::kBottom) / 2, log_y ? "y (logarithmic)" : "y");

  // Discontinuities: a dashed line at each abscissa (one per pixel column).
  if (discontinuities > 0) {
    svg += "<g stroke=\"#d62728\" stroke-width=\"1\" stroke-dasharray=\"4 3\" opacity=\"0.7\">\n";
    long last_column = -1;
    for (const PlotPoint& p : points) {
      if (!p.discontinuity) continue;
      const double x = px(p.x);
      const long column = std::lround(x);
      if (column == last_column) continue;
      last_column = column;
      appendf(svg, "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\"/>\n", x, A::kTop, x,
              A::kBottom);
    }
    svg += "</g>\n";
  }

  // The curve: one subpath per run of drawn rows, a dot for a lone one, and
  // a dot at every row where they are far enough apart to be seen, or all
  // at one spot (where a path would not show).
  std::string path, dots;
  const double across = points.empty() ? 0 : std::fabs(px(points.back().x) - px(points.front().x));
  const double spacing = points.size() > 1 ? across / static_cast<double>(points.size() - 1) : 0;
  const bool dot_every_row = spacing >= kDotSpacing || across < 1;
  const double radius = spacing >= 2 * kDotSpacing ? 2.5 : 2;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!drawn[i]) continue;
    const bool starts = i == 0 || !drawn[i - 1];
    const bool ends = i + 1 == points.size() || !drawn[i + 1];
    const double x = px(points[i].x), y = py(y_of(points[i]));
    if ((starts && ends) || dot_every_row)
      appendf(dots, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\"/>\n", x, y,
              starts && ends ? 2.5 : radius);
    if (!(starts && ends)) {
      appendf(path, "%s%.2f,%.2f", starts ? (path.empty() ? "M" : " M") : " L", x, y);
    }
  }
  svg += "<g clip-path=\"url(#area)\">\n";
  if (!path.empty())
    svg +=
        "<path fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" stroke-linejoin=\"round\" "
        "d=\"" +
        path + "\"/>\n";
  if (!dots.empty()) svg += "<g fill=\"#1f5fbf\">\n" + dots + "</g>\n";
  svg += "</g>\n";

  // Legend and notes, under the x axis's label.
  std::string notes;
  if (discontinuities > 0)
    notes += std::to_string(discontinuities) +
             (discontinuities == 1 ? " discontinuity (dashed)" : " discontinuities (dashed)");
  if (left_out > 0) {
    if (!notes.empty()) notes += ";  ";
    notes += std::to_string(left_out) + (left_out == 1 ? " value" : " values") +
             " ≤ 0 left out of the logarithmic axis";
  }
  if (!notes.empty())
    appendf(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" fill=\"#8a1c1c\">%s</text>\n",
            (left + right) / 2, A::kHeight - 12, escaped(notes).c_str());
  if (!any_y)
    appendf(svg,
            "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"16\" fill=\"#8a1c1c\">"
            "no value to draw</text>\n",
            (left + right) / 2, A::kTop + (A::kBottom - A::kTop) / 3);
  svg += "</svg>\n";
  return svg;
}

}  // namespace table
