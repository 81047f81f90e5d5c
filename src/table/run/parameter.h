// The parameter a of the rows and the sums: the tabulation reads it from its
// global A, as the program's driver sets it once it is typed. The table
// command sets it here, before its first row or sum.
#pragma once

#include "tabulation/integrand.h"

namespace table {

inline void set_parameter_a(double a) { tabulation::A = a; }

}  // namespace table
