/*
 * Builds the bytes that draw, redraw and erase a one-line progress report, and sends none itself:
 * the caller writes what row_done and erase return. row_done asks due whether to draw, composes
 * the line with text and cuts it to the width. Both keep showing_ and the signal's erasure in
 * step.
 */
#include "table/streams/progress.h"

#include <cstdio>

namespace table {

namespace {

constexpr const char* kReturn = "\r";
constexpr const char* kEraseToEnd = "\x1b[K";

// Whole seconds as a clock: 58 gives "0:58", 3725 gives "1:02:05".
std::string duration(int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

Progress::Progress(int rows, int64_t start_ms, int columns)
    : rows_(rows), start_ms_(start_ms), columns_(columns) {}

std::string Progress::text(int rows_done, int rows, int64_t elapsed_ms) {
  std::string line = "rows " + std::to_string(rows_done) + " of " + std::to_string(rows);
  // Both must be positive: the rate divides by the time, and the time left divides by the rate.
  if (rows_done > 0 && elapsed_ms > 0) {
    const double rate = rows_done * 1000.0 / static_cast<double>(elapsed_ms);
    char text[32];
    std::snprintf(text, sizeof text, rate >= 10 ? "%.0f" : "%.1f", rate);
    line += ", ";
    line += text;
    line += " rows/s, ";
    // 1200 of 32767 rows after 2222 ms give 540 rows/s; the other 31567 need 58.45 s, shown as
    // 0:58.
    line += duration(static_cast<int64_t>((rows - rows_done) / rate + 0.5));
    line += " left";
  }
  return line;
}

bool Progress::due(int rows_done, int64_t now_ms) const {
  if (now_ms - start_ms_ < kQuietMs || rows_done >= rows_) return false;
  // drawn_ms_ counts only while the line shows, so a first line, or one after erase, need not wait
  // for kRedrawMs.
  return !showing_ || now_ms - drawn_ms_ >= kRedrawMs;
}

void Progress::resize(int columns) {
  if (columns > 0) columns_ = columns;
}

std::string Progress::row_done(int rows_done, int64_t now_ms) {
  if (!due(rows_done, now_ms)) return {};
  std::string line = text(rows_done, rows_, now_ms - start_ms_);
  // One column short of the width: a line that fills the last column would
  // wrap on some terminals, and CR would then return to the wrong line.
  if (columns_ > 1 && line.size() >= static_cast<size_t>(columns_))
    line.resize(static_cast<size_t>(columns_ - 1));
  showing_ = true;
  drawn_ms_ = now_ms;
  erasure_on_signal_.shown();  // a signal that ends the command takes the line away
  return kReturn + line + kEraseToEnd;
}

std::string Progress::erase() {
  if (!showing_) return {};
  showing_ = false;
  erasure_on_signal_.erased();
  return std::string(kErase);
}

}  // namespace table
