// The progress line on standard error while a long table is computed.
//
// Bytes it sends to the terminal:
//   CR          back to the line's first column, to redraw the line in place
//   ESC [ K     erase from the cursor to the end of the line: the rest of a
//               longer earlier line, or the whole line when it is done
//
// Time is an input: the caller passes the monotonic clock in milliseconds,
// so the line's behaviour is a function of the rows done and the time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "table/files/ending_signals.h"

namespace table {

class Progress {
 public:
  // Nothing shows before this much time has passed since the start.
  static constexpr int64_t kQuietMs = 500;
  // The line is redrawn at most this often.
  static constexpr int64_t kRedrawMs = 100;
  // The bytes that take a shown line away: CR, ESC [ K. A signal that ends
  // the command sends them while the line shows.
  static constexpr std::string_view kErase = "\r\x1b[K";

  // rows: the table's row count; columns: the terminal's width (0 unknown).
  Progress(int rows, int64_t start_ms, int columns);

  // After a row: the bytes to send (empty when nothing changes on screen).
  std::string row_done(int rows_done, int64_t now_ms);

  // Whether row_done would redraw the line now: the moment to look at the
  // terminal's width.
  bool due(int rows_done, int64_t now_ms) const;

  // The terminal's width from now on (0 unknown: the width stays as it was).
  // The next line drawn fits it.
  void resize(int columns);

  // The bytes that erase the line, when it shows; the line then shows no more.
  std::string erase();

  bool showing() const { return showing_; }

  // The line's text for rows_done rows after elapsed_ms, e.g.
  // "rows 1200 of 32767, 540 rows/s, 0:58 left".
  static std::string text(int rows_done, int rows, int64_t elapsed_ms);

 private:
  int rows_;
  int64_t start_ms_;
  int columns_;
  int64_t drawn_ms_ = 0;
  bool showing_ = false;
  ErasureOnSignal erasure_on_signal_{kErase.data()};  // a literal's: NUL at its end
};

}  // namespace table
