#include "table/plot/axis.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/x87.h"

namespace table {

namespace {

using Real = long double;  // wide enough for any difference of two doubles

// A guard on the tick loops: a step chosen for six ticks never gives more.
constexpr size_t kMostTicks = 30;

// The axes' powers of ten and logarithms, the same bits on every system
// (the C libraries' powl differ in their last bits): a power with an
// integral exponent is the correctly rounded one (the C library's reading of
// "1e-7" is, on Linux and Windows alike), any other and the logarithms are
// the x87's own (base/x87.h).
Real ten_to(Real exponent) {
  if (exponent == std::floor(exponent) && std::fabs(exponent) < 6000) {
    const std::string power = "1e" + std::to_string(static_cast<long>(exponent));
    return std::strtold(power.c_str(), nullptr);
  }
  return x87::ten_to_the(exponent);
}

// floor(log10 x) for a positive x, held against the powers of ten
// themselves: a logarithm may fall an ulp to either side of an integer.
int decade(Real x) {
  int d = static_cast<int>(std::floor(x87::decimal_log(x)));
  if (x >= ten_to(d + 1)) {
    ++d;
  } else if (x < ten_to(d)) {
    --d;
  }
  return d;
}

// A step between ticks, and the decade of its last digit.
struct Step {
  Real value;
  int last;
};

// 1, 2 or 5 times a power of ten, near span / wanted. How many digits a
// label has follows from the step's decade as chosen here, never from its
// rounded value.
Step nice_step(Real span, int wanted) {
  const Real raw = span / wanted;
  const int magnitude = decade(raw);
  const Real norm = raw / ten_to(magnitude);
  if (norm >= 7) return {ten_to(magnitude + 1), magnitude + 1};
  return {(norm < 1.5L ? 1 : norm < 3 ? 2 : 5) * ten_to(magnitude), magnitude};
}

// A tick's value with as many digits as the axis's step needs: plain
// decimals for ordinary sizes, otherwise in units of the axis's largest power
// of ten, all ticks alike: "-1.0e12", "-0.8e12".
std::string number_label(Real value, const Step& step, Real largest) {
  if (std::fabs(value) < step.value * 1e-6L) return "0";  // no "-0" and no 1e-17 at the origin
  const int last = step.last;
  const int top = largest > step.value ? decade(largest) : last;
  char text[64];
  if (top < 6 && top >= -4) {
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                last >= 0    ? 0
                                : -last > 20 ? 20
                                             : -last);
    return std::string(text, result.ptr);
  }
  const int decimals = top - last > 17 ? 17 : top - last;
  const Real mantissa = value / ten_to(static_cast<Real>(top));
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
  const Step step = nice_step(axis.hi - axis.lo, 6);
  const Real largest = std::fmax(std::fabs(axis.lo), std::fabs(axis.hi));
  for (Real k = std::ceil(axis.lo / step.value);
       k * step.value <= axis.hi && axis.ticks.size() < kMostTicks; ++k)
    axis.ticks.push_back({k * step.value, number_label(k * step.value, step, largest)});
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
    const Step unit{ten_to(std::floor(axis.lo)), static_cast<int>(std::floor(axis.lo))};
    const Real high = ten_to(axis.hi);
    for (Real decade = std::floor(axis.lo); decade <= std::floor(axis.hi); ++decade) {
      for (int m : {1, 2, 5}) {
        const Real at = decade + x87::decimal_log(static_cast<Real>(m));
        if (at < axis.lo || at > axis.hi) continue;
        axis.ticks.push_back({at, number_label(m * ten_to(decade), unit, high)});
      }
    }
    return axis;
  }
  Real low = ten_to(lo), high = ten_to(hi);
  widen(low, high);  // the values stay positive: the room is a twentieth of them
  axis.lo = x87::decimal_log(low) - (x87::decimal_log(high) - x87::decimal_log(low)) * 0.04L;
  axis.hi = x87::decimal_log(high) + (x87::decimal_log(high) - x87::decimal_log(low)) * 0.04L;
  low = ten_to(axis.lo);
  high = ten_to(axis.hi);
  const Step step = nice_step(high - low, 5);
  for (Real k = std::ceil(low / step.value);
       k * step.value <= high && axis.ticks.size() < kMostTicks; ++k)
    if (k * step.value > 0)
      axis.ticks.push_back(
          {x87::decimal_log(k * step.value), number_label(k * step.value, step, high)});
  return axis;
}

}  // namespace table
