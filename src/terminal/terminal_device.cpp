// The process's device: a real terminal (termios and ANSI/VT sequences) when
// standard output is one, the absent device otherwise; keys from the terminal
// when standard input is one, else the bytes of the pipe or file typed as keys.
//
// Every byte this file sends to the terminal:
//
//   CSI row ; column H   move the cursor (1-based). Sent before every run of
//                        cells, so the terminal never wraps or scrolls on its
//                        own: a cell written in the last column leaves a
//                        pending wrap, and the next move cancels it.
//   CSI K                erase from the cursor to the end of the row, in the
//                        terminal's default colours: blank runs that reach the
//                        right edge.
//   LF                   sent on the bottom row only: scrolls the whole screen
//                        up one row, the top row into the terminal's
//                        scrollback (CSI S loses the row in some terminals).
//   glyphs               each cell's code page 866 byte as its character in
//                        the terminal's encoding; no control byte of the
//                        program's data or of typed keys is ever sent raw.
//   CAN                  from a signal handler only: ends an escape sequence
//                        that the signal may have cut off in mid-write.
//
// No colour, no mode of the terminal's output is changed; the terminal's own
// default colours show every cell. Input modes: see enter_key_mode.
#include "terminal/terminal_device.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/code_page_866.h"
#include "terminal/key_decoder.h"

namespace terminal {

using namespace device;
using namespace base;

namespace {

// --- modes and signals -------------------------------------------------------
// What a signal handler needs, kept where it can read it safely.

struct termios saved_modes;
struct termios key_modes;  // key mode itself, to return to after a stop
volatile sig_atomic_t key_mode_on = 0;
volatile sig_atomic_t terminal_output_on = 0;
int key_fd = STDIN_FILENO;
int screen_fd = STDOUT_FILENO;

// Every signal whose default action ends the process: the interrupts, the
// other terminating ones (a closed pipe, timers, limits) and the faults.
constexpr int kRestoredSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// Puts the terminal's input modes back. Async-signal-safe.
void restore_key_mode() {
  if (key_mode_on) {
    key_mode_on = 0;
    tcsetattr(key_fd, TCSANOW, &saved_modes);
  }
}

void on_fatal_signal(int number) {
  const int saved_errno = errno;
  restore_key_mode();
  if (terminal_output_on) {
    terminal_output_on = 0;
    const char cancel = 0x18;
    [[maybe_unused]] ssize_t ignored = write(screen_fd, &cancel, 1);
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND: the raised signal, delivered
  // once this handler returns, ends the process the default way.
  raise(number);
}

// An ignored signal stays ignored (e.g. under nohup). A fault signal that
// already has a handler (a sanitizer's) keeps it.
void install_signal_handler(int number, bool only_over_default) {
  struct sigaction previous;
  if (sigaction(number, nullptr, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) return;
  if (only_over_default &&
      ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL))
    return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(number, &action, nullptr);
}

void on_stop_signal(int);

void catch_stop_signal() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

// A stop from outside (Ctrl-Z itself arrives as a byte): the shell gets the
// terminal back in its own modes, and key mode returns when the run goes on.
// Where a stop does not apply (an orphaned process group) the signal is
// discarded and the run simply goes on.
void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool was_on = key_mode_on;
  restore_key_mode();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  catch_stop_signal();
  if (was_on && tcsetattr(key_fd, TCSANOW, &key_modes) == 0) key_mode_on = 1;
  errno = saved_errno;
}

void install_signal_handlers() {
  for (int number : kRestoredSignals) install_signal_handler(number, false);
  for (int number : kFaultSignals) install_signal_handler(number, true);
  struct sigaction previous;
  if (sigaction(SIGTSTP, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
    catch_stop_signal();
}

// Key by key, no echo. Ctrl-S, Ctrl-Y, Ctrl-Z, Ctrl-V and Ctrl-O arrive as
// bytes (no flow control, no suspend keys, no IEXTEN); Ctrl-C and Ctrl-\ keep
// their interrupt meaning (ISIG stays). CR arrives as CR. Output processing is
// left as it was.
bool enter_key_mode(int fd) {
  if (tcgetattr(fd, &saved_modes) != 0) return false;
  struct termios modes = saved_modes;
  modes.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  key_modes = modes;
  key_fd = fd;
  key_mode_on = 1;  // before the change: a signal in between restores anyway
  if (tcsetattr(fd, TCSANOW, &modes) != 0) {
    key_mode_on = 0;
    return false;
  }
  return true;
}

int64_t monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// --- the terminal's encoding ---------------------------------------------------

struct Encoding {
  char glyph[256][8];  // each byte's character in the terminal's encoding
  uint8_t glyph_length[256];
  bool single_byte_input = false;
  uint8_t high_bytes[128] = {};  // typed byte 0x80 + i → code page 866 byte, 0: none
};

Encoding encoding;

bool names_utf8(const char* codeset) {
  return codeset == nullptr || strcasecmp(codeset, "UTF-8") == 0 ||
         strcasecmp(codeset, "UTF8") == 0 || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
         strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0;
}

size_t convert(iconv_t converter, const char* in, size_t in_length, char* out, size_t room) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  size_t out_left = room;
  if (iconv(converter, &in_at, &in_length, &out_at, &out_left) == size_t(-1)) return 0;
  if (iconv(converter, nullptr, nullptr, &out_at, &out_left) == size_t(-1)) return 0;
  return room - out_left;
}

// UTF-8, or the locale's encoding when it names another one that iconv can
// reach. A glyph the encoding lacks shows as '?'.
void choose_encoding() {
  for (int byte = 0; byte < 256; ++byte) {
    encoding.glyph_length[byte] = uint8_t(utf8_encode(kCodePage866[byte], encoding.glyph[byte]));
  }
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  if (!names_utf8(codeset)) {
    iconv_t to_terminal = iconv_open(codeset, "UTF-8");
    iconv_t from_terminal = iconv_open("UTF-8", codeset);
    if (to_terminal != iconv_t(-1) && from_terminal != iconv_t(-1)) {
      for (int byte = 0; byte < 256; ++byte) {
        char out[8];
        size_t length = convert(to_terminal, encoding.glyph[byte], encoding.glyph_length[byte], out,
                                sizeof out);
        for (size_t i = 0; i < length; ++i) {
          const uint8_t c = uint8_t(out[i]);
          if (c < 0x20 || c == 0x7F) length = 0;  // never a control byte on the wire
        }
        if (length == 0) {
          out[0] = '?';
          length = 1;
        }
        std::memcpy(encoding.glyph[byte], out, length);
        encoding.glyph_length[byte] = uint8_t(length);
      }
      for (int i = 0; i < 128; ++i) {
        const char in = char(0x80 + i);
        char out[8];
        const size_t length = convert(from_terminal, &in, 1, out, sizeof out);
        size_t at = 0;
        const long code_point = length > 0 ? utf8_decode(out, length, at) : -1;
        const int typed = code_point < 0 ? -1 : cp866_from_unicode(char32_t(code_point));
        encoding.high_bytes[i] = typed > 0 ? uint8_t(typed) : 0;
      }
      encoding.single_byte_input = true;
    }
    if (to_terminal != iconv_t(-1)) iconv_close(to_terminal);
    if (from_terminal != iconv_t(-1)) iconv_close(from_terminal);
  }
  freelocale(locale);
}

// --- the screen side -------------------------------------------------------------

bool write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= size_t(written);
  }
  return true;
}

class TerminalScreen {
 public:
  void open(int fd, int16_t columns, int16_t rows) {
    fd_ = fd;
    columns_ = columns;
    rows_ = rows;
    cells_.assign(size_t(columns) * size_t(rows), ' ');
  }

  void read_info(ScreenInfo& info) const {
    info.cursor = cursor_;
    info.attribute = 0x07;  // the classic default; cells show the terminal's own colours
    info.window = {0, 0, int16_t(columns_ - 1), int16_t(rows_ - 1)};
  }

  void set_cursor(CellPosition at) {
    if (closed_) return;
    if (inside(at.column, at.row)) {
      cursor_ = at;
      move(at.column, at.row);
    }
    emit();
  }

  void fill(uint8_t character, uint32_t count, CellPosition from) {
    if (closed_ || !inside(from.column, from.row)) return;
    int column = from.column;
    for (int row = from.row; row < rows_ && count > 0; ++row, column = 0) {
      const uint32_t run = std::min<uint32_t>(count, uint32_t(columns_ - column));
      std::memset(&cell(column, row), character, run);
      if (character == ' ' && column + int(run) == columns_) {
        move(column, row);
        append("\x1b[K", 3);
      } else {
        put(column, row, run);
      }
      count -= run;
    }
  }

  void write(const uint8_t* bytes, uint32_t count, CellPosition from) {
    if (closed_ || !inside(from.column, from.row)) return;
    int column = from.column;
    for (int row = from.row; row < rows_ && count > 0; ++row, column = 0) {
      const uint32_t run = std::min<uint32_t>(count, uint32_t(columns_ - column));
      std::memcpy(&cell(column, row), bytes, run);
      put(column, row, run);
      bytes += run;
      count -= run;
    }
  }

  void scroll(const CellRect& source_rect, const CellRect& clip_rect, CellPosition destination,
              uint8_t fill) {
    if (closed_) return;
    const CellRect screen{0, 0, int16_t(columns_ - 1), int16_t(rows_ - 1)};
    const CellRect source = intersect(source_rect, screen);
    const CellRect clip = intersect(clip_rect, screen);
    if (source.left > source.right || source.top > source.bottom) return;
    if (clip.left > clip.right || clip.top > clip.bottom) return;

    // The whole screen up by one row: a line feed on the bottom row, which
    // keeps the top row in the terminal's scrollback.
    if (source.left == 0 && source.right == screen.right && source.top == 1 &&
        source.bottom == screen.bottom && destination.column == 0 && destination.row == 0 &&
        clip.left == 0 && clip.right == screen.right && clip.top == 0 &&
        clip.bottom == screen.bottom) {
      std::memmove(cells_.data(), &cell(0, 1), size_t(columns_) * size_t(rows_ - 1));
      move(0, int16_t(rows_ - 1));
      append("\n", 1);
      at_column_ = -1;  // output processing may or may not have returned the carriage
      std::memset(&cell(0, rows_ - 1), fill, size_t(columns_));
      if (fill != ' ') put(0, rows_ - 1, uint32_t(columns_));
      return;
    }

    // Any other rectangle: move the cells in the shadow copy, then redraw the
    // rows of the clip rectangle that changed.
    std::vector<uint8_t>& before = scratch_;
    before = cells_;
    const int dx = destination.column - source.left;
    const int dy = destination.row - source.top;
    for (int row = clip.top; row <= clip.bottom; ++row) {
      bool changed = false;
      for (int column = clip.left; column <= clip.right; ++column) {
        const int from_column = column - dx;
        const int from_row = row - dy;
        uint8_t value = before[index(column, row)];
        if (from_column >= source.left && from_column <= source.right && from_row >= source.top &&
            from_row <= source.bottom) {
          value = before[index(from_column, from_row)];
        } else if (column >= source.left && column <= source.right && row >= source.top &&
                   row <= source.bottom) {
          value = fill;
        }
        if (value != cell(column, row)) {
          cell(column, row) = value;
          changed = true;
        }
      }
      if (changed) put(clip.left, row, uint32_t(clip.right - clip.left + 1));
    }
  }

  // Sends what is buffered and shows nothing after.
  void close() {
    if (closed_) return;
    emit();
    closed_ = true;
  }

 private:
  bool inside(int column, int row) const {
    return column >= 0 && row >= 0 && column < columns_ && row < rows_;
  }
  static CellRect intersect(const CellRect& a, const CellRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  }
  size_t index(int column, int row) const { return size_t(row) * size_t(columns_) + column; }
  uint8_t& cell(int column, int row) { return cells_[index(column, row)]; }

  void append(const char* bytes, size_t length) {
    if (length_ + length > sizeof buffer_) emit_bytes();
    std::memcpy(buffer_ + length_, bytes, length);
    length_ += length;
  }

  // Moves the terminal's cursor unless it already stands there (a pending
  // wrap does not count as standing anywhere).
  void move(int column, int row) {
    if (column == at_column_ && row == at_row_) return;
    char sequence[24];
    int length = 0;
    const auto number = [&](int value) {
      char digits[8];
      int count = 0;
      do digits[count++] = char('0' + value % 10);
      while ((value /= 10) > 0);
      while (count > 0) sequence[length++] = digits[--count];
    };
    sequence[length++] = '\x1b';
    sequence[length++] = '[';
    number(row + 1);
    sequence[length++] = ';';
    number(column + 1);
    sequence[length++] = 'H';
    append(sequence, size_t(length));
    at_column_ = column;
    at_row_ = row;
  }

  // Shows count cells of one row from the shadow copy.
  void put(int column, int row, uint32_t count) {
    move(column, row);
    const uint8_t* from = &cell(column, row);
    for (uint32_t i = 0; i < count; ++i) {
      append(encoding.glyph[from[i]], encoding.glyph_length[from[i]]);
    }
    at_column_ = column + int(count);
    if (at_column_ >= columns_) at_column_ = -1;  // a pending wrap: the next run moves first
  }

  void emit() {
    if (length_ > 0) emit_bytes();
  }
  void emit_bytes() {
    terminal_output_on = 1;
    const bool sent = write_all(fd_, buffer_, length_);
    length_ = 0;
    if (!sent) at_column_ = -1;
  }

  int fd_ = STDOUT_FILENO;
  int16_t columns_ = 80;
  int16_t rows_ = 24;
  bool closed_ = false;
  CellPosition cursor_;
  int at_column_ = -1;  // where the terminal's cursor stands; -1: not known
  int at_row_ = -1;
  std::vector<uint8_t> cells_;    // the window's characters, as last sent
  std::vector<uint8_t> scratch_;  // the cells before a general scroll
  size_t length_ = 0;
  char buffer_[1 << 16];
};

// --- the key side ------------------------------------------------------------------

class KeySource {
 public:
  void open(int fd, bool terminal) {
    fd_ = fd;
    terminal_ = terminal;
    if (encoding.single_byte_input) decoder_.set_single_byte_input(encoding.high_bytes);
  }

  uint32_t pending() {
    if (count_ == 0) pump(0);
    return count_;
  }

  bool take(InputRecord& record) {
    if (count_ == 0) pump(0);
    if (count_ == 0) return false;
    record = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    --count_;
    return true;
  }

  // Sleeps until input arrives, or until the timer of a sequence under way
  // runs out. False once no input can arrive any more.
  bool pause() {
    if (count_ > 0) return true;
    if (ended_) return false;
    int timeout = -1;
    if (decoder_.mid_sequence()) {
      const int64_t left = decoder_.deadline() - monotonic_ms();
      timeout = left < 0 ? 0 : int(left);
    }
    struct pollfd wait {
      fd_, POLLIN, 0
    };
    poll(&wait, 1, timeout);
    return true;
  }

 private:
  static constexpr int kQueueSize = 2048;

  void push(const InputRecord* records, int count) {
    for (int i = 0; i < count && count_ < kQueueSize; ++i) {
      typed_since_enter_ = records[i].character != 13;
      queue_[(head_ + count_) % kQueueSize] = records[i];
      ++count_;
    }
  }

  // Reads what is waiting (waiting at most timeout ms) and decodes it.
  void pump(int timeout) {
    if (ended_) return;
    InputRecord records[kMaxRecordsPerStep];
    const int room = (kQueueSize - count_) / kMaxRecordsPerStep;
    struct pollfd wait {
      fd_, POLLIN, 0
    };
    if (room > 0 && poll(&wait, 1, timeout) > 0) {
      uint8_t bytes[512];
      const ssize_t got = read(fd_, bytes, std::min<size_t>(sizeof bytes, size_t(room)));
      if (got > 0) {
        const int64_t now = monotonic_ms();
        for (ssize_t i = 0; i < got; ++i) push(records, decoder_.feed(bytes[i], now, records));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        end_of_input();
        return;
      }
    }
    push(records, decoder_.expire(monotonic_ms(), records));
  }

  // The line typed so far ends as by Enter; then one empty line; then nothing.
  void end_of_input() {
    InputRecord records[kMaxRecordsPerStep + 2];
    int count = decoder_.finish(records);
    push(records, count);
    const InputRecord enter = enter_key();
    if (typed_since_enter_) push(&enter, 1);
    push(&enter, 1);
    ended_ = true;
  }

  int fd_ = STDIN_FILENO;
  bool terminal_ = false;
  bool ended_ = false;
  bool typed_since_enter_ = false;
  KeyDecoder decoder_;
  InputRecord queue_[kQueueSize];
  int head_ = 0;
  int count_ = 0;
};

// --- the device ---------------------------------------------------------------------

class ProcessDevice : public Device {
 public:
  void open() {
    choose_encoding();
    const bool screen_is_terminal = isatty(STDOUT_FILENO) == 1;
    const bool keys_from_terminal = isatty(STDIN_FILENO) == 1;
    if (screen_is_terminal || keys_from_terminal) install_signal_handlers();
    if (screen_is_terminal) {
      struct winsize size;
      std::memset(&size, 0, sizeof size);
      int16_t columns = 80, rows = 24;
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = int16_t(std::min<int>(size.ws_col, 9999));
        rows = int16_t(std::min<int>(size.ws_row, 9999));
      }
      screen_fd = STDOUT_FILENO;
      screen_ = &terminal_screen_;
      screen_->open(STDOUT_FILENO, columns, rows);
    }
    if (keys_from_terminal) enter_key_mode(STDIN_FILENO);
    keys_.open(STDIN_FILENO, keys_from_terminal);
  }

  bool read_screen_info(ScreenInfo& info) override {
    if (screen_ == nullptr) return false;
    screen_->read_info(info);
    return true;
  }
  void set_cursor(CellPosition at) override {
    if (screen_ != nullptr) screen_->set_cursor(at);
  }
  void fill_attribute(uint16_t, uint32_t, CellPosition) override {}
  void fill_character(uint8_t character, uint32_t count, CellPosition from) override {
    if (screen_ != nullptr) screen_->fill(character, count, from);
  }
  void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) override {
    if (screen_ != nullptr) screen_->write(bytes, count, from);
  }
  void write_attribute(uint16_t, CellPosition) override {}
  void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
              uint8_t fill_character, uint16_t) override {
    if (screen_ != nullptr) screen_->scroll(source, clip, destination, fill_character);
  }

  uint32_t pending_input() override { return keys_.pending(); }
  bool read_input(InputRecord& record) override { return keys_.take(record); }
  bool pause() override { return keys_.pause(); }

  void restore() override {
    if (screen_ != nullptr) screen_->close();
    restore_key_mode();
  }

 private:
  TerminalScreen terminal_screen_;
  TerminalScreen* screen_ = nullptr;
  KeySource keys_;
};

ProcessDevice process_device;

}  // namespace

Device* open_process_device() {
  static bool opened = false;
  if (!opened) {
    opened = true;
    process_device.open();
  }
  return &process_device;
}

}  // namespace terminal
