#include "table/run/convergence.h"

#include <optional>
#include <string>

#include "base/system_reason.h"
#include "console/runtime_error.h"
#include "exact/exact_integral.h"
#include "table/run/parameter.h"
#include "table/streams/output.h"
#include "table/text/digits.h"
#include "tabulation/integrand.h"
#include "tabulation/refinement.h"
#include "tabulation/row.h"

namespace table {

namespace {

// How the listing ended.
struct Listing {
  int count = 1;  // the last sum listed, or the one that ended it
  bool discontinuity = false;
  bool overflowed = false;
  bool at_ceiling = false;  // the last sum the ceiling's, its difference still above Eps
};

// The count the row stops at, from the refinement itself: the sums listed
// are N = 1 up to it. Where a sum overflows, the listing meets it below.
int stopping_count(double x, double eps) {
  tabulation::RowValue row;
  try {
    console::OverflowUnwinds overflow_unwinds;
    tabulation::COUNT(x, eps, row.N, row.ERR, row.S);
  } catch (const console::FloatingPointOverflow&) {
    return tabulation::kCeiling;
  }
  return stopped_at(row);
}

// Each sum from INTEGRAL, which gives the bits of the sums the refinement
// compared, with its difference from the one before and its error.
Listing list_sums(std::string& out, const RowFormat& format, double x, double eps, int last,
                  exact::ExactIntegral& integral) {
  Listing listing;
  int& count = listing.count;
  try {
    console::OverflowUnwinds overflow_unwinds;
    double previous = 0;
    bool within = false;  // the last two sums as close as the rule asks
    for (; count <= last; ++count) {
      int16_t err = 0;
      const double sum = tabulation::INTEGRAL(x, static_cast<int16_t>(count), err);
      if (err != 0) {
        // The sum that meets the zero denominator has no value.
        append_convergence_line(out, format, count, std::nullopt, std::nullopt, std::nullopt);
        listing.discontinuity = true;
        break;
      }
      append_convergence_line(
          out, format, count, sum,
          count > 1 ? std::optional(rounded_difference(sum, previous)) : std::nullopt,
          integral.error_of(sum));
      // The rule's own comparison: the difference stays extended.
      const long double difference = static_cast<long double>(previous) - sum;
      within = count > 1 && (difference < 0 ? -difference : difference) <= eps;
      previous = sum;
    }
    listing.at_ceiling = !listing.discontinuity && last == tabulation::kCeiling && !within;
  } catch (const console::FloatingPointOverflow&) {
    listing.overflowed = true;
  }
  return listing;
}

std::string intervals(int count) {
  return std::to_string(count) + " interval" + (count == 1 ? "" : "s");
}

// What the listing met, on standard error; the exit code.
int tell(const Listing& listing, const Output& out, double x, exact::ExactIntegral& integral,
         Messages& messages) {
  const std::string at = "x = " + screen_digits(x);
  if (listing.overflowed) {
    messages.say("Runtime error 205: the sum with " + intervals(listing.count) + " (" + at +
                 ") left the range of a double");
    return console::kFloatingPointOverflow;
  }
  if (out.failure() != 0) {
    messages.say(std::string("cannot write the listing: ") + base::system_reason(out.failure()));
    return 1;
  }
  if (listing.discontinuity)
    messages.say(at + ": the sum with " + intervals(listing.count) +
                 " meets a zero denominator at a node; the row is a discontinuity");
  if (listing.at_ceiling)
    messages.say(at + ": the sums stop at the ceiling of " + intervals(tabulation::kCeiling) +
                 ", the last difference still above Eps");
  if (integral.pole() == exact::Pole::kInside)
    messages.say(at +
                 ": a*z + x vanishes inside [1, 5]; S_error is measured against the "
                 "principal value");
  if (integral.problem() != nullptr) messages.say(at + ": no exact value, " + integral.problem());
  return 0;
}

}  // namespace

int run_convergence(const TableValues& v, const RowFormat& format, Messages& messages,
                    int standard_output) {
  const double x = v.XN;
  set_parameter_a(v.A);
  exact::ExactIntegral integral(x, v.A);
  const int last = stopping_count(x, v.EPS);
  Output out(standard_output);
  append_convergence_header(out.buffer(), format.separator);
  const Listing listing = list_sums(out.buffer(), format, x, v.EPS, last, integral);
  out.flush();
  return tell(listing, out, x, integral, messages);
}

}  // namespace table
