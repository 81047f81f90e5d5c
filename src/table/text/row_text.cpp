/*
 * Builds comma- or tab-separated lines by appending to the caller's string, so a header and its
 * rows can gather in one buffer. An absent value still gets its separator, which keeps the columns
 * in line with the header. Nothing is quoted, since the fields are numbers and fixed words.
 */
#include "table/text/row_text.h"

#include "table/text/digits.h"

namespace table {

namespace {

char separator_char(Separator separator) { return separator == Separator::kTab ? '\t' : ','; }

void append_number(std::string& out, double value, Digits digits) {
  // The parameter digits hides the function of that name, hence the qualified call.
  out += table::digits(value, digits);
}

void append_field(std::string& out, char separator, std::optional<double> value, Digits digits) {
  out += separator;
  if (value) append_number(out, *value, digits);
}

}  // namespace

double rounded_difference(double a, double b) {
  return static_cast<double>(static_cast<long double>(a) - b);
}

int stopped_at(const tabulation::RowValue& value) {
  return value.ERR != 0 && value.N == 0 ? 1 : value.N;
}

void append_header(std::string& out, Separator separator, bool reference) {
  const char s = separator_char(separator);
  out += "i";
  for (const char* name : {"x", "y", "intervals", "status"}) {
    out += s;
    out += name;
  }
  if (reference) {
    // These columns line up with append_row's further fields, which the caller must pass in this
    // order.
    for (const char* name : {"S", "S_exact", "S_error", "y_exact"}) {
      out += s;
      out += name;
    }
  }
  out += '\n';
}

// With commas and exact digits, row 3 at x = 0.5 with ERR = 1 and N = 0 gives
// "3,0.5,,1,discontinuity"; an ordinary row without further fields ends in a separator, its status
// being empty.
void append_row(std::string& out, const RowFormat& format, int row, double x,
                const tabulation::RowValue& value, bool pole,
                std::span<const std::optional<double>> further) {
  const char s = separator_char(format.separator);
  out += std::to_string(row);
  out += s;
  append_number(out, x, format.digits);
  out += s;
  if (value.ERR == 0) append_number(out, value.value, format.digits);
  out += s;
  out += std::to_string(stopped_at(value));
  out += s;
  if (value.ERR != 0) {
    out += "discontinuity";
  } else if (pole) {
    out += "pole";
  }
  for (const std::optional<double>& field : further) append_field(out, s, field, format.digits);
  out += '\n';
}

void append_convergence_header(std::string& out, Separator separator) {
  const char s = separator_char(separator);
  out += "N";
  for (const char* name : {"S", "difference", "S_error"}) {
    out += s;
    out += name;
  }
  out += '\n';
}

// A count of 2 with the sum 1.5 and nothing else gives "2,1.5,," in exact digits.
void append_convergence_line(std::string& out, const RowFormat& format, int count,
                             std::optional<double> sum, std::optional<double> difference,
                             std::optional<double> error) {
  const char s = separator_char(format.separator);
  out += std::to_string(count);
  for (const std::optional<double>& field : {sum, difference, error})
    append_field(out, s, field, format.digits);
  out += '\n';
}

}  // namespace table
