// The plots' axes: their ends and their labelled ticks, in the axis's own
// units (the decimal logarithm of the value on a logarithmic axis).
#pragma once

#include <string>
#include <vector>

namespace table {

struct Tick {
  long double at;
  std::string label;
};

struct Axis {
  long double lo = 0, hi = 1;
  std::vector<Tick> ticks;
};

// Whether lo and hi lie too close for an axis to tell apart (within 10⁻¹²
// of their size): it then spans room around their value, where both stand
// at one spot.
bool one_spot(long double lo, long double hi);

// From lo to hi with room around them (a share of the span on each side),
// the ticks at the round values inside.
Axis linear_axis(long double lo, long double hi, long double room);

// lo and hi are decimal logarithms of the values.
Axis logarithmic_axis(long double lo, long double hi);

}  // namespace table
