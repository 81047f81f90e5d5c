#include "table/plot/axis.h"

#include <charconv>
#include <cmath>

namespace table {

namespace {

using Real = long double;  // wide enough for any difference of two doubles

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
  if (!one_spot(lo, hi)) return;
  const Real size = std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi);
  const Real pad = size > 0 ? size * 0.05L : 1;
  lo -= pad;
  hi += pad;
}

}  // namespace

bool one_spot(Real lo, Real hi) {
  const Real size = std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi);
  return !(hi - lo > size * 1e-12L);
}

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

}  // namespace table
