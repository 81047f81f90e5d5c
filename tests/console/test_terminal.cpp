// The terminal device end to end: the probe program runs on a pseudo-terminal
// and libvterm plays the terminal, so the tests read back cells, the cursor and
// the rows that scrolled into the scrollback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper limit for a wait, not a fixed delay: wait_for returns as soon as its condition holds.
constexpr int kTimeoutMs = 5000;

std::string utf8(uint32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += char(code_point);
  } else if (code_point < 0x800) {
    // Two bytes: the upper bits go into the lead byte, the lower six into the next. U+0412 (В)
    // gives D0 92.
    out += char(0xC0 | code_point >> 6);
    out += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // Three bytes, with 4, 6 and 6 bits: U+263A (☺) gives E2 98 BA.
    out += char(0xE0 | code_point >> 12);
    out += char(0x80 | (code_point >> 6 & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  } else {
    out += '?';
  }
  return out;
}

std::string row_text(const VTermScreenCell* cells, int columns) {
  std::string text;
  for (int i = 0; i < columns; ++i) {
    // A cell never written holds 0 and counts as a space. Trailing spaces are then cut, so a
    // prompt that ends in a space reads back without it; the cursor column is what shows that
    // space.
    text += cells[i].chars[0] == 0 ? std::string(" ") : utf8(cells[i].chars[0]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool same_modes(const termios& a, const termios& b) {
  // Compares the flag words and the control characters field by field, leaving out the rest of the
  // structure, such as line speeds.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct SpawnOptions {
  bool piped_input = false;
  std::string output_file = "";  // empty: the terminal
};

// A pseudo-terminal with libvterm on its master side and the probe on its
// slave side. Standard input may instead be a pipe, standard output a file.
class Terminal {
 public:
  Terminal(int rows, int columns) : rows_(rows), columns_(columns) {
    // The same size goes to the kernel and to libvterm; if they differed, the probe would wrap and
    // scroll at other places than the screen model.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // A lambda without captures converts to the C function pointer; the object comes back through
    // the user argument. Returning 1 tells libvterm that the row was taken.
    callbacks_.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) {
      static_cast<Terminal*>(user)->scrollback_.push_back(row_text(cells, columns));
      return 1;
    };
    // libvterm keeps both pointers, so callbacks_ is a member and the object must stay at its
    // address while vterm_ exists.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    // Taken before a probe is started, as the baseline for the tests of restored modes.
    tcgetattr(slave_, &modes_at_start_);
  }

  ~Terminal() {
    // wait_exit sets child_ to -1 once the child is reaped. Without this check kill would get -1,
    // which signals every process the user may signal.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (stdin_pipe_ >= 0) close(stdin_pipe_);
    vterm_free(vterm_);
    close(master_);
    close(slave_);
  }

  void spawn(std::vector<std::string> arguments, SpawnOptions options = {}) {
    int pipe_ends[2] = {-1, -1};
    if (options.piped_input) {
      ASSERT_EQ(pipe(pipe_ends), 0);
    }
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      if (options.piped_input) {
        dup2(pipe_ends[0], 0);
      } else {
        dup2(slave_, 0);
      }
      if (!options.output_file.empty()) {
        const int file = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
      } else {
        dup2(slave_, 1);
      }
      dup2(slave_, 2);
      // Drops the inherited descriptors, among them the write end of the input pipe. If the probe
      // kept that one, its own copy would hold the pipe open and it would never see the end of
      // input.
      for (int fd = 3; fd < 64; ++fd) close(fd);
      // Fixes the locale, so that results do not depend on the environment the tests are run in.
      setenv("LC_ALL", "C", 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(TERMINAL_PROBE));
      // The pointers refer to the strings in arguments, which stay unchanged until execv; the null
      // added after them ends the list.
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(TERMINAL_PROBE, argv.data());
      // Reached when execv fails. _exit skips the exit handlers and buffered output that the
      // forked copy shares with the test process, and the test sees status 127.
      _exit(127);
    }
    if (options.piped_input) {
      // The parent keeps the write end alone; close_pipe later closes it to signal the end of
      // input.
      close(pipe_ends[0]);
      stdin_pipe_ = pipe_ends[1];
    }
  }

  void type(std::string_view bytes) {
    // Bytes written to the master pass through the terminal's line handling like key presses, so a
    // control key can turn into a signal there.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void pipe_bytes(std::string_view bytes) {
    ASSERT_EQ(write(stdin_pipe_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_pipe() {
    close(stdin_pipe_);
    // Keeps the destructor from closing the same descriptor number again.
    stdin_pipe_ = -1;
  }

  // Feeds libvterm with whatever the probe wrote, waiting up to timeout_ms
  // for the first bytes.
  void pump(int timeout_ms) {
    pollfd wait{master_, POLLIN, 0};
    while (poll(&wait, 1, timeout_ms) > 0) {
      char bytes[4096];
      const ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) return;
      vterm_input_write(vterm_, bytes, size_t(got));
      // After the first bytes, takes only what is already there and returns once the terminal
      // falls silent.
      timeout_ms = 0;
    }
  }

  bool wait_for(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the clock and before reading, so a state already reached
    // returns at once. Pumping between tests also keeps the probe from blocking on a full terminal
    // buffer.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pump(10);
    }
    return true;
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&] { return find_row(text) >= 0; });
  }

  // The child's wait status, or -1 when it has not ended in time (it is
  // then killed by the destructor).
  int wait_exit(int timeout_ms = kTimeoutMs) {
    int status = -1;
    const bool ended = wait_for(
        [&] {
          // WNOHANG keeps this a poll, so wait_for goes on draining output while the child runs.
          if (waitpid(child_, &status, WNOHANG) == child_) return true;
          return false;
        },
        timeout_ms);
    // The tests need no separate check for a timeout: with glibc's macros -1 is neither a normal
    // exit nor a death by signal, so their assertions fail.
    if (!ended) return -1;
    child_ = -1;
    // Output written just before the exit may still be queued, and the tests read the screen after
    // this call.
    pump(50);
    return status;
  }

  std::string row(int r) const {
    std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
    for (int c = 0; c < columns_; ++c) vterm_screen_get_cell(screen_, VTermPos{r, c}, &cells[c]);
    return row_text(cells.data(), columns_);
  }
  int find_row(const std::string& prefix) const {
    for (int r = 0; r < rows_; ++r) {
      // rfind from position 0 tests for a prefix without searching further. The topmost match
      // wins, and the prefix must not end in a space at the end of a row, because row() has cut
      // it.
      if (row(r).rfind(prefix, 0) == 0) return r;
    }
    return -1;
  }
  std::string screen_text() const {
    std::string text;
    for (int r = 0; r < rows_; ++r) text += row(r) + "\n";
    return text;
  }
  VTermPos cursor() const {
    VTermPos position;
    // Row and column count from 0, unlike the window coordinates that start at 1.
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
  }
  termios slave_modes() const {
    termios modes;
    // Reads through the test's own slave descriptor, so it works after the probe has ended too.
    tcgetattr(slave_, &modes);
    return modes;
  }

  pid_t pid() const { return child_; }
  const termios& modes_at_start() const { return modes_at_start_; }
  const std::vector<std::string>& scrollback() const { return scrollback_; }

 private:
  int rows_;
  int columns_;
  int master_ = -1;
  // Held open for the object's whole life: the terminal and its modes outlast the probe, and its
  // last output can still be read from the master.
  int slave_ = -1;
  int stdin_pipe_ = -1;
  // Positive while there is a child to reap, otherwise -1.
  pid_t child_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::string> scrollback_;
  termios modes_at_start_{};
};

// What the probe wrote back for the line typed: the text between < and >.
std::string typed_line(const Terminal& terminal) {
  const int r = terminal.find_row("Вы ввели <");
  // A distinct text, so that a missing report is not taken for an empty line, which gives "".
  if (r < 0) return "(no line)";
  std::string text = terminal.row(r).substr(std::string("Вы ввели <").size());
  if (!text.empty() && text.back() == '>') text.pop_back();
  return text;
}

TEST(Terminal, CyrillicPromptAndEchoRoundTrip) {
  Terminal terminal(24, 80);
  terminal.spawn({"text", "Введите следующие значения Хх"});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  // Cleared, the text on the top row, the prompt below with the cursor after it.
  EXPECT_EQ(terminal.row(0), "Введите следующие значения Хх");
  EXPECT_EQ(terminal.row(1), "Ввод:");
  EXPECT_EQ(terminal.cursor().row, 1);
  // "Ввод:" takes five cells and the space after it a sixth, so typing starts in column 6.
  EXPECT_EQ(terminal.cursor().col, 6);
  terminal.type("Жук ёЁ №\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.row(1), "Ввод: Жук ёЁ №");
  EXPECT_EQ(typed_line(terminal), "Жук ёЁ №");
}

TEST(Terminal, ControlBytesShowAsGlyphsNeverAsControls) {
  // Passed on raw, the first sequence below would clear the screen and the second would set the
  // window title, and neither would leave its characters in row 0.
  Terminal terminal(24, 80);
  // An escape sequence in the program's own text shows as characters.
  terminal.spawn({"text", "a\x1b[2J\x1b]0;x\x07z\x01"});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(0), "a←[2J←]0;xz☺");  // the 7 is the screen's bell: no cell
  // Typed control keys are stored and echoed as glyphs: Ctrl-A, Ctrl-V, Ctrl-O.
  terminal.type("\x01\x16\x0f\r");
  ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
  EXPECT_EQ(typed_line(terminal), "☺▬☼");
}

struct KeyCase {
  const char* name;
  // An empty piece sends nothing and stands for a pause.
  std::vector<std::string> keys;  // written one piece at a time
  const char* line;
};

// Typing overwrites at the cursor, and Enter keeps what is to its right. After 123 and two Lefts
// the cursor is on the 2, so 9 gives 193, where inserting would give 1923. Home then 9 gives 923,
// and End then 4 appends to 9234. Backspace deletes: 123 less two is 1, then 4 gives 14. Keys with
// no meaning here must leave no stray characters from their sequence in the line.
const KeyCase kKeyCases[] = {
    {"xterm Left",
     {"123\x1b[D\x1b[D"
      "9\r"},
     "193"},
    {"xterm app Left",
     {"123\x1bOD\x1bOD"
      "9\r"},
     "193"},
    {"xterm Home",
     {"123\x1b[H"
      "9\r"},
     "923"},
    {"xterm app Home",
     {"123\x1bOH"
      "9\r"},
     "923"},
    {"xterm End",
     {"123\x1b[H\x1b[F"
      "4\r"},
     "1234"},
    {"xterm app End",
     {"123\x1bOH\x1bOF"
      "4\r"},
     "1234"},
    {"Right",
     {"123\x1b[H\x1b[C"
      "9\r"},
     "193"},
    {"linux Home End",
     {"123\x1b[1~"
      "9\x1b[4~"
      "4\r"},
     "9234"},
    {"rxvt Home End",
     {"123\x1b[7~"
      "9\x1b[8~"
      "4\r"},
     "9234"},
    {"Shift acts as none",
     {"123\x1b[1;2D"
      "9\r"},
     "129"},
    {"rxvt Shift Left",
     {"123\x1b[d"
      "9\r"},
     "129"},
    {"Ctrl does nothing",
     {"123\x1b[1;5D\x1b[1;5H"
      "9\r"},
     "1239"},
    {"rxvt Ctrl Home",
     {"123\x1b[7^"
      "9\r"},
     "1239"},
    {"sequence split across writes", {"123\x1b", "[", "D", "9\r"}, "129"},
    {"unknown sequences swallowed",
     {"1\x1b[A\x1b[3~\x1b[15~\x1bOP"
      "2\r"},
     "12"},
    {"lone Escape erases", {"123", "\x1b", "", "45\r"}, "45"},
    {"Backspace 127 and 8",
     {"123\x7f\x08"
      "4\r"},
     "14"},
    {"Ctrl-S is Backspace, Ctrl-Z nothing",
     {"12\x13\x1a"
      "3\r"},
     "13"},
    {"Ctrl-Y is Escape",
     {"12\x19"
      "3\r"},
     "3"},
    {"keypad Enter", {"5\x1bOM"}, "5"},
    {"keypad slash",
     {"1\x1bOo"
      "2\r"},
     "1/2"},
    {"character outside the code page", {"a€b\r"}, "ab"},
};

TEST(Terminal, EditingKeysFromSeveralTerminalTypes) {
  for (const KeyCase& key_case : kKeyCases) {
    SCOPED_TRACE(key_case.name);
    Terminal terminal(24, 80);
    terminal.spawn({});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    for (const std::string& piece : key_case.keys) {
      if (piece.empty()) {
        // Longer than the Escape timer: the Escape stands alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      terminal.type(piece);
      // The gap lets the probe read the pieces separately, yet it must stay shorter than the
      // Escape timer, or \x1b, [ and D would no longer join into Left.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << terminal.screen_text();
    EXPECT_EQ(typed_line(terminal), key_case.line) << terminal.screen_text();
  }
}

TEST(Terminal, WrapAndScrollOnASmallTerminal) {
  Terminal terminal(5, 20);
  // The text has 24 letters: 20 fill one row and the last four wrap to the next.
  terminal.spawn({"lines", "6", "text", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧ"});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  // Six rows, a text over two rows and the prompt: nine rows on five, so
  // four rows went into the scrollback, in order.
  EXPECT_EQ(terminal.scrollback(),
            (std::vector<std::string>{"строка 1", "строка 2", "строка 3", "строка 4"}));
  EXPECT_EQ(terminal.row(0), "строка 5");
  EXPECT_EQ(terminal.row(1), "строка 6");
  EXPECT_EQ(terminal.row(2), "АБВГДЕЖЗИЙКЛМНОПРСТУ");
  EXPECT_EQ(terminal.row(3), "ФХЦЧ");
  EXPECT_EQ(terminal.row(4), "Ввод:");
  EXPECT_EQ(terminal.cursor().row, 4);
  EXPECT_EQ(terminal.cursor().col, 6);
  terminal.type("\r");
  ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
}

TEST(Terminal, FullWidthRowLeavesAnEmptyRowAndBottomRightScrolls) {
  Terminal terminal(5, 20);
  terminal.spawn({"text", "ПРОВЕРКАпроверка1234"});  // exactly 20 cells
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(0), "ПРОВЕРКАпроверка1234");
  // The full row has already moved the position down, so the line end after the text leaves this
  // row empty.
  EXPECT_EQ(terminal.row(1), "");
  EXPECT_EQ(terminal.row(2), "Ввод:");
  // Typing to the bottom-right cell scrolls at once: 14 + 20 + 20 cells.
  terminal.type(std::string(54, 'x'));
  // Waits for the scroll itself, because the x's add no new row start that wait_for_text could
  // look for.
  ASSERT_TRUE(terminal.wait_for([&] { return terminal.scrollback().size() == 1; }))
      << terminal.screen_text();
  EXPECT_EQ(terminal.scrollback()[0], "ПРОВЕРКАпроверка1234");
  EXPECT_EQ(terminal.row(4), "");
  EXPECT_EQ(terminal.cursor().row, 4);
  // Many terminals hold the cursor in the last column until the next character arrives; here the
  // wrap must be complete at once.
  EXPECT_EQ(terminal.cursor().col, 0);
  terminal.type("\r");
  ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
}

TEST(Terminal, ModesRestoredAfterANormalEnd) {
  Terminal terminal(24, 80);
  terminal.spawn({});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
  // Read while the probe waits at its prompt, when its own modes are in force.
  const termios during = terminal.slave_modes();
  // Echo and line editing are the probe's own work here. Signals stay on so that Ctrl-C still
  // interrupts, and flow control is off so that Ctrl-S arrives as a key.
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_TRUE(during.c_lflag & ISIG);
  EXPECT_FALSE(during.c_iflag & IXON);
  terminal.type("ok\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
}

TEST(Terminal, ModesRestoredAndSameSignalAfterInterrupts) {
  const struct {
    const char* name;
    int signal;
    const char* key;  // typed, or null: sent with kill
  } rows[] = {
      {"Ctrl-C", SIGINT, "\x03"},
      {"Ctrl-\\", SIGQUIT, "\x1c"},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Terminal terminal(24, 80);
    terminal.spawn({});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    // Shows that the probe did change the modes; otherwise the comparison at the end would pass
    // without any restoring.
    ASSERT_FALSE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
    terminal.type("12");
    // The echo proves that the probe is in the middle of reading a line when the signal comes.
    ASSERT_TRUE(terminal.wait_for_text("Ввод: 12"));
    // A typed key tests the path through the terminal's line handling, kill the direct delivery to
    // the process.
    if (row.key != nullptr) {
      terminal.type(row.key);
    } else {
      kill(terminal.pid(), row.signal);
    }
    const int status = terminal.wait_exit();
    // The probe has to die of the signal itself; restoring the modes and then calling exit would
    // not pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), row.signal);
    EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  }
}

// How often the process has gone to sleep so far: a loop that wakes every
// millisecond counts hundreds of these in a fraction of a second.
long voluntary_switches(pid_t pid) {
  FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  char line[256];
  long count = -1;
  while (fgets(line, sizeof line, status) != nullptr) {
    // sscanf leaves count at -1 until the matching line is found, so -1 also reports that the line
    // is absent.
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) break;
  }
  fclose(status);
  return count;
}

TEST(Terminal, AnIdlePromptSleeps) {
  // At a prompt, and with a lone Escape pending, the probe is blocked in the
  // kernel instead of waking every millisecond.
  for (const char* pending : {"", "\x1b"}) {
    Terminal terminal(24, 80);
    terminal.spawn({});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    terminal.type(std::string("12") + pending);
    ASSERT_TRUE(terminal.wait_for_text("Ввод: 12"));
    const long before = voluntary_switches(terminal.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after = voluntary_switches(terminal.pid());
    // Two failed readings would differ by 0 and pass the next check, so a failed first one stops
    // the test.
    ASSERT_GE(before, 0);
    // Leaves room for a few wake-ups, such as the Escape timer running out; waking every
    // millisecond would add about 300.
    EXPECT_LE(after - before, 5) << "wake-ups while idle";
    terminal.type("\r");
    ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
    // The 300 ms outlast the Escape timer, so the pending Escape has erased the 12 before Enter
    // comes.
    EXPECT_EQ(typed_line(terminal), *pending ? "" : "12");
  }
}

TEST(Terminal, PipedInputEndsWithAnEmptyLineThenError100) {
  // Input ends in one empty line whether or not the last line had a line end. In the third case CR
  // LF, CR and LF each end one line, so the pair adds no empty line of its own.
  const struct {
    const char* input;
    std::vector<std::string> lines;
  } rows[] = {
      {"7\n", {"7", ""}},
      {"7", {"7", ""}},
      {"1\r\n2\r3\n", {"1", "2", "3", ""}},
      {"", {""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    Terminal terminal(24, 80);
    terminal.spawn({"read", "0"}, {.piped_input = true, .output_file = ""});
    terminal.pipe_bytes(row.input);
    // Closed before waiting, since the probe reaches the end of input only when no write end is
    // open.
    terminal.close_pipe();
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << terminal.screen_text();
    EXPECT_EQ(WEXITSTATUS(status), 100);
    // The echo shows on the screen as if typed; the report follows at the cursor.
    int r = 0;
    for (const std::string& line : row.lines) {
      // Each line read takes two rows, the prompt with its echo and then the report, so r ends on
      // the row of the error message.
      EXPECT_EQ(terminal.row(r++), line.empty() ? "Ввод:" : "Ввод: " + line)
          << terminal.screen_text();
      EXPECT_EQ(terminal.row(r++), "Вы ввели <" + line + ">");
    }
    // Compares the start of the row alone, leaving open what follows the $.
    EXPECT_EQ(terminal.row(r).rfind("Ввод: Runtime error 100 at $", 0), 0u)
        << terminal.screen_text();
  }
}

TEST(Terminal, OutputToAFileReceivesNothing) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char path[] = "/tmp/terminal_probe_outXXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Only the name is needed from here on; the child opens the file itself.
  close(file);
  Terminal terminal(24, 80);
  terminal.spawn({"text", "Привет"}, {.piped_input = true, .output_file = path});
  terminal.pipe_bytes("abc\n");
  terminal.close_pipe();
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  // The probe must still read its line and end normally, although its output goes nowhere.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  FILE* written = fopen(path, "rb");
  ASSERT_NE(written, nullptr);
  fseek(written, 0, SEEK_END);
  // The position at the end of the file is its size in bytes.
  EXPECT_EQ(ftell(written), 0);
  fclose(written);
  unlink(path);
  EXPECT_EQ(terminal.row(0), "");  // and nothing reached the terminal either
}

}  // namespace
