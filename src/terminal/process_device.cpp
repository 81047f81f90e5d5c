// The process device joins the parts: the screen encoder and the output for
// standard output, the key source for standard input, the modes and signals
// for both. It looks at the terminal where the screen reads its window and
// cursor (at the start of every flush and line read, and after every key
// wait), never inside a flush: a stop asked for is carried out there, after
// every byte gathered has gone out; after a window change or a continue it
// reads the terminal's size and asks where its cursor now is (CSI 6 n), so
// that the screen wraps and scrolls in the window as it now is and writes on
// where the cursor stands.
#include "terminal/process_device.h"

#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "terminal/key_source.h"
#include "terminal/modes.h"
#include "terminal/output.h"
#include "terminal/screen_encoder.h"

namespace terminal {

using namespace device;
using base::Encoding;
using base::locale_encoding;

namespace {

// How long a terminal may take to say where its cursor is; one that never
// answers costs this once per resize or continue.
constexpr int kCursorReportTimeoutMs = kAnswerWaitMs;
// The largest window the screen's coordinates can address.
constexpr int kMaxCells = 9999;

struct WindowSize {
  int16_t columns = 80;
  int16_t rows = 24;
};

WindowSize window_size(int fd) {
  WindowSize size;
  struct winsize reported;
  std::memset(&reported, 0, sizeof reported);
  if (ioctl(fd, TIOCGWINSZ, &reported) == 0 && reported.ws_col > 0 && reported.ws_row > 0) {
    size.columns = int16_t(std::min<int>(reported.ws_col, kMaxCells));
    size.rows = int16_t(std::min<int>(reported.ws_row, kMaxCells));
  }
  return size;
}

// A terminal that cannot address its cursor: an editor's shell buffer, a log.
bool plain_terminal() {
  const char* name = getenv("TERM");
  return name != nullptr && strcmp(name, "dumb") == 0;
}

bool same_terminal(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

class ProcessDevice : public Device {
 public:
  ProcessDevice() : encoder_(output_.bytes(), encoding_) {}

  void open() {
    encoding_ = locale_encoding();
    const bool screen_is_terminal = isatty(STDOUT_FILENO) == 1;
    const bool keys_from_terminal = isatty(STDIN_FILENO) == 1;
    const bool plain = plain_terminal();
    if (screen_is_terminal || keys_from_terminal) {
      install_signal_handlers(STDOUT_FILENO, !plain);
      defer_stops(true);
    }
    if (keys_from_terminal) enter_key_mode(STDIN_FILENO);
    keys_.open(STDIN_FILENO, keys_from_terminal, encoding_, event_fd());
    if (!screen_is_terminal) return;

    const WindowSize size = window_size(STDOUT_FILENO);
    // A plain terminal shows nothing again after a continue.
    output_.open(STDOUT_FILENO, plain ? nullptr : continues_so_far);
    encoder_.open(size.columns, size.rows,
                  plain ? ScreenEncoder::Mode::kPlain : ScreenEncoder::Mode::kCursorAddressing);
    screen_on_ = true;
    can_ask_cursor_ = !plain && keys_from_terminal && same_terminal(STDIN_FILENO, STDOUT_FILENO);
    keep_what_was_there_ = !plain;
  }

  bool read_screen_info(ScreenInfo& info) override {
    look();
    if (!screen_on_) return false;
    info = encoder_.info();
    return true;
  }
  void set_cursor(CellPosition at) override {
    if (!screen_on_) return;
    encoder_.set_cursor(at);
    send(false);
  }
  void fill_attribute(uint16_t, uint32_t, CellPosition) override {}
  void fill_character(uint8_t character, uint32_t count, CellPosition from) override {
    if (!begin_cells()) return;
    encoder_.fill(character, count, from);
    send(false);
  }
  void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) override {
    if (!begin_cells()) return;
    encoder_.write(bytes, count, from);
    send(false);
  }
  void write_attribute(uint16_t, CellPosition) override {}
  void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
              uint8_t fill_character, uint16_t) override {
    if (!begin_cells()) return;
    encoder_.scroll(source, clip, destination, fill_character);
    send(false);
  }

  uint32_t pending_input() override { return keys_.pending(); }
  bool read_input(InputRecord& record) override {
    const bool got = keys_.take(record);
    note_answers();
    return got;
  }
  bool pause() override {
    // Everything written is on the screen before the wait; a send that a
    // stop cut goes on below the shell's lines first.
    if (screen_on_ && output_.cut()) look(true);
    if (screen_on_) send(true);
    const bool more = keys_.pause();
    look(true);
    return more;
  }

  void restore() override {
    if (screen_on_ && output_.cut()) look();
    if (screen_on_) send(true);
    screen_on_ = false;
    keys_.drain_answers(kCursorReportTimeoutMs);
    expect_answers_until(0);
    restore_modes();
  }

 private:
  // Before the run's first cells, what was on the screen goes into the
  // scrollback. False when there is no screen.
  bool begin_cells() {
    if (!screen_on_) return false;
    if (keep_what_was_there_) push_screen_into_scrollback();
    return true;
  }

  // Sends the encoder's bytes: all of them now, or the whole lines among
  // them once they are due. A line begun goes out at a wait, once it ends,
  // or with what the terminal already shows of it; so while a table is
  // written, a stop or a change of size finds no row cut short on the screen.
  // After a send that a continue cut, nothing goes out until the device
  // looks at the continue, where the screen reads the cursor again; lines
  // gathered meanwhile keep their starts, and a line that the stop cut while
  // it was being written and that ends meanwhile is kept, to be shown again.
  void send(bool now) {
    std::string& bytes = output_.bytes();
    if (bytes.empty()) return;
    const bool at_start = encoder_.at_line_start();
    if (at_start) output_.mark_line_start();
    if (output_.cut()) {
      if (at_start && cut_line_open_) {
        cut_line_ = encoder_.line_before(1);
        cut_line_open_ = false;
      }
      return;
    }
    if (now || (at_start && shown_partly_)) {
      send_all();
    } else if (output_.due(monotonic_ms())) {
      if (output_.last_line_start() > 0) {
        send_whole_lines();
      } else if (bytes.size() >= TerminalOutput::kBatchBytes) {
        send_all();  // a line with no end in sight
      }
    }
  }

  void send_all() {
    shown_partly_ = !encoder_.at_line_start();
    if (output_.bytes().empty()) return;
    note_screen_output();
    note_cut(output_.send());
  }
  // A stop cut a line that is not among the bytes kept: its cells are taken
  // from the copy, above the whole lines kept and the line being written; or,
  // when it is the line being written, once it ends (or from the copy at the
  // continue, while it has not).
  void note_cut(TerminalOutput::Sent sent) {
    if (sent != TerminalOutput::Sent::kCut || !output_.cut_line_dropped()) return;
    cut_line_.clear();
    if (output_.bytes().empty() && !encoder_.at_line_start()) {
      cut_line_open_ = true;
      return;
    }
    const size_t whole = output_.line_starts_within(0, output_.bytes().size()).size();
    cut_line_ = encoder_.line_before(int(whole) + 1);
  }
  // Up to the last line start gathered; the line begun stays.
  void send_whole_lines() {
    const size_t line_start = output_.last_line_start();
    if (line_start == 0) return;
    note_screen_output();
    note_cut(output_.send_first(line_start));
    shown_partly_ = false;
  }

  // A fatal signal waits for the answers still due, as long as they may come.
  void note_answers() {
    if (!keys_.queries_out()) expect_answers_until(0);
  }

  // The rows down to the cursor's (its own row too unless the cursor stands
  // at its start), or, when the terminal does not say where it is, every row
  // down to it.
  void push_screen_into_scrollback() {
    keep_what_was_there_ = false;
    CellPosition found;
    encoder_.push_into_scrollback(ask_cursor(found) ? &found : nullptr);
  }

  // Asks the terminal where its cursor stands (0-based), after every byte
  // gathered so far.
  bool ask_cursor(CellPosition& found) {
    if (!can_ask_cursor_ || !keys_.terminal_answers() || output_.cut()) return false;
    output_.bytes().append("\x1b[6n");
    keys_.query_sent();
    expect_answers_until(monotonic_ms() + KeySource::kLateAnswerMs);
    send(true);
    KeyDecoder::CursorReport report;
    const bool answered = keys_.await_cursor_report(kCursorReportTimeoutMs, report);
    note_answers();
    if (!answered) return false;
    found = {int16_t(std::min(report.column, kMaxCells) - 1),
             int16_t(std::min(report.row, kMaxCells) - 1)};
    return true;
  }

  // A stop asked for, a window change, a continue: each is taken here.
  // waiting: at a key wait.
  // Again while a send that goes on after a continue is cut by another stop.
  void look(bool waiting = false) {
    do look_once(waiting);
    while (screen_on_ && output_.cut());
  }
  void look_once(bool waiting) {
    TerminalEvents events = take_events();
    output_.continues_seen(events.continues);
    const bool stopped = events.stop_requested;
    if (stopped) {
      // The shell finds every whole line on the screen, no answer still to
      // come, and its own modes. A row begun is written whole after the
      // continue.
      if (screen_on_ && shown_partly_) {
        send_all();
      } else if (screen_on_) {
        send_whole_lines();
      }
      keys_.drain_answers(kCursorReportTimeoutMs);
      note_answers();
      stop_now();
      const TerminalEvents after = take_events();
      output_.continues_seen(after.continues);
      events.resized = events.resized || after.resized;
      events.continued = events.continued || after.continued;
    }
    // A send cut on the way here comes with its continue.
    events.continued = events.continued || output_.cut();
    // Whatever stopped the run, the shell may have set its own modes; and
    // where a stop did not apply (an orphaned process group) nothing was
    // continued, but key mode was left all the same.
    if (stopped || events.continued) reapply_key_mode();
    if (!events.resized && !events.continued) return;
    if (events.continued) {
      keys_.forget_queries();
      note_answers();
    }
    if (!screen_on_) return;
    if (encoder_.mode() == ScreenEncoder::Mode::kCursorAddressing) {
      if (events.continued) {
        resume(waiting);
        return;
      }
      if (!shown_partly_) {
        start_line_again();
        return;
      }
    }
    ScreenEncoder::Sync sync;
    sync.resumed = events.continued;
    sync.sent_after_resume = events.continued && !output_.bytes().empty();
    send(true);
    const WindowSize size = window_size(STDOUT_FILENO);
    sync.columns = size.columns;
    sync.rows = size.rows;
    sync.found = ask_cursor(sync.cursor);
    encoder_.sync(sync);
  }

  // After a continue nothing is asked: the line being written is shown
  // again on a fresh line below whatever the shell wrote, after the whole
  // lines gathered before the stop (where the stop cut a send, the line it
  // cut, whole, and the lines after it). At a key wait with nothing typed on
  // its line, the text above comes along (the final wait's). The lines keep
  // their starts, so that they go out as any lines do.
  void resume(bool waiting) {
    std::string& bytes = output_.bytes();
    const size_t whole = output_.cut()   ? output_.whole_lines_kept()
                         : shown_partly_ ? 0
                                         : output_.last_line_start();
    // The line a stop cut while it was being written, ended since, first.
    std::string whole_lines = encoder_.line_glyphs(cut_line_);
    const size_t again = whole_lines.size();
    whole_lines += bytes.substr(0, whole);
    std::vector<size_t> starts = output_.line_starts_within(0, whole);
    if (again > 0) {
      for (size_t& start : starts) start += again;
      starts.insert(starts.begin(), again);
    }
    cut_line_.clear();
    cut_line_open_ = false;
    output_.clear();
    const WindowSize size = window_size(STDOUT_FILENO);
    const size_t fresh_line = encoder_.resume(size.columns, size.rows, waiting, whole_lines);
    output_.mark_line_start_at(fresh_line);
    for (size_t start : starts) output_.mark_line_start_at(fresh_line + start);
    send_all();
  }

  // A change of size while nothing of the line being written is on the
  // screen: the whole lines go out, the terminal says where its cursor then
  // stands, and the line is written there at the new width.
  void start_line_again() {
    send_whole_lines();
    output_.clear();
    ScreenEncoder::Sync sync;
    const WindowSize size = window_size(STDOUT_FILENO);
    sync.columns = size.columns;
    sync.rows = size.rows;
    sync.found = ask_cursor(sync.cursor);
    encoder_.start_line_again(sync);
    send_all();
  }

  Encoding encoding_;
  TerminalOutput output_;
  ScreenEncoder encoder_;
  KeySource keys_;
  bool screen_on_ = false;
  bool can_ask_cursor_ = false;
  bool keep_what_was_there_ = false;
  // The terminal shows part of the line being written: the bytes sent so far
  // end inside it.
  bool shown_partly_ = false;
  // A stop cut the line being written, which has not ended since; and the
  // cells of one it cut that has, to be shown again after the continue.
  bool cut_line_open_ = false;
  std::vector<uint8_t> cut_line_;
};

}  // namespace

Device* open_process_device() {
  static ProcessDevice* device = nullptr;
  if (device == nullptr) {
    // Lives to the end of the process: the exit sequence restores through it.
    static ProcessDevice process_device;
    device = &process_device;
    device->open();
  }
  return device;
}

}  // namespace terminal
