#include "table/text/row_text.h"

#include "table/text/digits.h"

namespace table {

namespace {

char separator_char(Separator separator) { return separator == Separator::kTab ? '\t' : ','; }

void append_number(std::string& out, double value, Digits digits) {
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
    for (const char* name : {"S", "S_exact", "S_error", "y_exact"}) {
      out += s;
      out += name;
    }
  }
  out += '\n';
}

void append_row(std::string& out, Separator separator, Digits digits, int row, double x,
                const tabulation::RowValue& value, const RowReference* reference) {
  const char s = separator_char(separator);
  out += std::to_string(row);
  out += s;
  append_number(out, x, digits);
  out += s;
  if (value.ERR == 0) append_number(out, value.value, digits);
  out += s;
  out += std::to_string(stopped_at(value));
  out += s;
  if (value.ERR != 0) {
    out += "discontinuity";
  } else if (reference != nullptr && reference->pole != exact::Pole::kNone) {
    out += "pole";
  }
  if (reference != nullptr) {
    append_field(out, s, value.ERR == 0 ? std::optional(value.S) : std::nullopt, digits);
    append_field(out, s, reference->S_exact, digits);
    append_field(out, s, reference->S_error, digits);
    append_field(out, s, reference->y_exact, digits);
  }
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

void append_convergence_line(std::string& out, Separator separator, Digits digits, int count,
                             std::optional<double> sum, std::optional<double> difference,
                             std::optional<double> error) {
  const char s = separator_char(separator);
  out += std::to_string(count);
  append_field(out, s, sum, digits);
  append_field(out, s, difference, digits);
  append_field(out, s, error, digits);
  out += '\n';
}

}  // namespace table
