// The process device joins the parts: the screen encoder and the output for
// standard output, the key source for standard input, the modes and signals
// for both. When the window changes size, or the run goes on after a stop,
// it reads the terminal's size and asks the terminal where its cursor now is
// (CSI 6 n) before its next screen request, so that the screen wraps and
// scrolls in the window as it now is and writes on where the cursor stands.
#include "terminal/process_device.h"

#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "terminal/encoding.h"
#include "terminal/key_source.h"
#include "terminal/modes.h"
#include "terminal/output.h"
#include "terminal/screen_encoder.h"

namespace terminal {

using namespace device;

namespace {

// How long a terminal may take to say where its cursor is; one that never
// answers costs this once per resize or continue.
constexpr int kCursorReportTimeoutMs = 200;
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
    if (screen_is_terminal || keys_from_terminal) install_signal_handlers(STDOUT_FILENO);
    if (keys_from_terminal) enter_key_mode(STDIN_FILENO);
    keys_.open(STDIN_FILENO, keys_from_terminal, encoding_, event_fd());
    if (!screen_is_terminal) return;

    const bool plain = plain_terminal();
    const WindowSize size = window_size(STDOUT_FILENO);
    output_.open(STDOUT_FILENO);
    encoder_.open(size.columns, size.rows,
                  plain ? ScreenEncoder::Mode::kPlain : ScreenEncoder::Mode::kCursorAddressing);
    screen_on_ = true;
    can_ask_cursor_ = !plain && keys_from_terminal && same_terminal(STDIN_FILENO, STDOUT_FILENO);
    keep_what_was_there_ = !plain;
  }

  bool read_screen_info(ScreenInfo& info) override {
    if (!begin_request(false)) return false;
    info = encoder_.info();
    return true;
  }
  void set_cursor(CellPosition at) override {
    if (!begin_request(false)) return;
    encoder_.set_cursor(at);
    send(false);
  }
  void fill_attribute(uint16_t, uint32_t, CellPosition) override {}
  void fill_character(uint8_t character, uint32_t count, CellPosition from) override {
    if (!begin_request(true)) return;
    encoder_.fill(character, count, from);
    send(false);
  }
  void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) override {
    if (!begin_request(true)) return;
    encoder_.write(bytes, count, from);
    send(false);
  }
  void write_attribute(uint16_t, CellPosition) override {}
  void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
              uint8_t fill_character, uint16_t) override {
    if (!begin_request(true)) return;
    encoder_.scroll(source, clip, destination, fill_character);
    send(false);
  }

  uint32_t pending_input() override { return keys_.pending(); }
  bool read_input(InputRecord& record) override { return keys_.take(record); }
  bool pause() override {
    // Everything written is on the screen before the wait.
    if (screen_on_) send(true);
    const bool more = keys_.pause();
    follow_terminal();
    return more;
  }

  void restore() override {
    if (screen_on_) send(true);
    screen_on_ = false;
    restore_modes();
  }

 private:
  // Before every screen request: the window as the terminal now has it, and
  // before the run's first cells, what was on the screen into the
  // scrollback. False when there is no screen.
  bool begin_request(bool cells) {
    if (!screen_on_) return false;
    follow_terminal();
    if (cells && keep_what_was_there_) push_screen_into_scrollback();
    return true;
  }

  // Sends the encoder's bytes: all of them now, or once they are due.
  void send(bool now) {
    if (output_.bytes().empty()) return;
    note_screen_output();
    const bool sent = now ? output_.send() : output_.send_when_due(monotonic_ms());
    if (!sent) encoder_.forget_terminal_cursor();
  }

  // Before the run's first cells, what was on the screen goes up into the
  // scrollback: the rows down to the cursor's (its own row too unless the
  // cursor stands at its start), or all of them.
  void push_screen_into_scrollback() {
    keep_what_was_there_ = false;
    int lines = encoder_.rows();
    KeyDecoder::CursorReport report;
    if (ask_cursor(report)) lines = std::min(report.row - (report.column == 1 ? 1 : 0), lines);
    encoder_.push_into_scrollback(lines);
  }

  bool ask_cursor(KeyDecoder::CursorReport& report) {
    if (!can_ask_cursor_) return false;
    output_.bytes().append("\x1b[6n");
    send(true);
    return keys_.await_cursor_report(kCursorReportTimeoutMs, report);
  }

  // After a window change or a stop: the window's size and the cursor as
  // the terminal now has them.
  void follow_terminal() {
    const TerminalEvents events = take_events();
    if (!screen_on_ || (!events.resized && !events.continued)) return;
    send(true);
    const WindowSize size = window_size(STDOUT_FILENO);
    const ScreenInfo before = encoder_.info();
    KeyDecoder::CursorReport report;
    if (ask_cursor(report)) {
      // A terminal that lost rows below the cursor moved its lines up with it.
      const int lines_up = std::max(0, before.cursor.row - (report.row - 1));
      encoder_.resize(size.columns, size.rows, events.resized ? lines_up : 0);
      encoder_.cursor_found_at(report.column - 1, report.row - 1);
    } else {
      const int lines_up = std::max(0, before.cursor.row - (size.rows - 1));
      encoder_.resize(size.columns, size.rows, lines_up);
    }
  }

  Encoding encoding_;
  TerminalOutput output_;
  ScreenEncoder encoder_;
  KeySource keys_;
  bool screen_on_ = false;
  bool can_ask_cursor_ = false;
  bool keep_what_was_there_ = false;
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
