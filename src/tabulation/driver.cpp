#include "tabulation/driver.h"

#include <cmath>
#include <string_view>

#include "base/code_page_866.h"
#include "console/number_reading.h"
#include "console/real_format.h"
#include "console/runtime_error.h"
#include "console/screen.h"
#include "tabulation/abscissas.h"
#include "tabulation/row.h"
#include "tabulation/rows_ahead.h"

namespace tabulation {

using base::CP866;
using console::io_check;
using console::standard_input;
using console::standard_output;
using console::store_real;

double XN = 0;
double XK = 0;
double DX = 0;
double X = 0;
double EPS = 0;
double S = 0;
int16_t NI = 0;
int16_t I = 0;
int16_t ERR = 0;
int16_t N = 0;

void reset_driver() {
  XN = XK = DX = X = EPS = S = 0;
  NI = I = ERR = N = 0;
  A = 0;
}

namespace {

constexpr auto kAskValues = CP866("Введите следующие значения");
constexpr auto kReversedInterval = CP866("Конечное значение Х не может быть меньше начального!");
constexpr auto kCountNotPositive = CP866("Значение N должно быть больше нуля!");
constexpr auto kMethod = CP866("Вычисления методом прямоугольников");
constexpr auto kDiscontinuity = CP866("Точка разрыва");
constexpr auto kPressEnter = CP866("Нажмите ENTER для заверешения работы программы");

// Each item is an output statement of its own, checked after the write and
// after the flush. Inlined so that a failed check is reported in the driver.
[[gnu::always_inline]] inline void write_statement(std::string_view text) {
  console::write_text(standard_output, text);
  io_check();
  console::end_of_statement(standard_output);
  io_check();
}

[[gnu::always_inline]] inline void write_line(std::string_view text) {
  console::write_text(standard_output, text);
  io_check();
  console::end_of_line(standard_output);
  io_check();
}

[[gnu::always_inline]] inline double read_real() {
  long double value = console::READREAL(standard_input);
  io_check();
  double stored = store_real(value);
  console::READLINEEND(standard_input);
  io_check();
  return stored;
}

// An early end after a validation message: nothing more is written or read.
[[noreturn]] void early_end() { console::halt(0); }

}  // namespace

void main_block() {
  console::CLRSCR();
  write_line(kAskValues);

  write_statement(" Xn= ");
  XN = read_real();
  write_statement(" Xk= ");
  XK = read_real();
  if (XK < XN) {
    write_line(kReversedInterval);
    early_end();
  }

  write_statement(" N= ");
  int32_t typed_count = console::READINTEGER(standard_input);
  io_check();
  NI = console::range_check_count(typed_count);
  console::READLINEEND(standard_input);
  io_check();
  if (NI <= 0) {
    write_line(kCountNotPositive);
    early_end();
  }

  write_statement(" a= ");
  A = read_real();
  write_statement(" Eps= ");
  EPS = read_real();

  DX = step(XN, XK, NI);
  X = XN;
  write_line(kMethod);

  RowsAhead ahead;
  ahead.start(X, DX, NI, EPS);
  for (I = 1;; ++I) {
    console::write_count(standard_output, I, 5);
    io_check();
    console::end_of_statement(standard_output);
    io_check();
    write_statement(": ");
    console::write_real(standard_output, X);
    io_check();
    console::end_of_statement(standard_output);
    io_check();
    write_statement(" - ");

    // A row computed ahead equals the row computed here; a row the workers
    // could not finish is computed here, where an overflow ends the run.
    RowValue row;
    if (!ahead.take(I, X, row)) row = compute_row(X, EPS);
    N = row.N;
    ERR = row.ERR;
    S = row.S;
    if (ERR == 0) {
      console::write_real(standard_output, row.value);
      io_check();
      console::end_of_line(standard_output);
      io_check();
    } else {
      write_line(kDiscontinuity);
    }
    X = next_abscissa(X, DX);
    if (I == NI) break;  // I never steps past 32767
  }
  ahead.stop();

  write_line(kPressEnter);
  console::READLINEEND(standard_input);
  io_check();
}

}  // namespace tabulation
