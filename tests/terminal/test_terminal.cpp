// The terminal device end to end: the probe program runs on a pseudo-terminal
// and libvterm plays the terminal, so the tests read back cells, the cursor and
// the rows that scrolled into the scrollback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_terminal.h"

namespace {

using pty_terminal::process_state;
using pty_terminal::same_modes;
using pty_terminal::SpawnOptions;
using pty_terminal::Terminal;

// What the probe wrote back for the line typed: the text between < and >.
std::string typed_line(const Terminal& terminal) {
  // The search can fail when the probe ended before its report. The placeholder then shows up in
  // the failed comparison, where an empty string would look like an empty line typed.
  const int r = terminal.find_row("Вы ввели <");
  if (r < 0) return "(no line)";
  // Both the offset and the length count bytes of UTF-8, not characters, so the Cyrillic prefix is
  // cut off exactly.
  std::string text = terminal.row(r).substr(std::string("Вы ввели <").size());
  // Just one closing > goes, so a > that was typed at the end of the line stays in the result.
  if (!text.empty() && text.back() == '>') text.pop_back();
  return text;
}

TEST(Terminal, CyrillicPromptAndEchoRoundTrip) {
  Terminal terminal(24, 80);
  terminal.spawn(TERMINAL_PROBE, {"text", "Введите следующие значения Хх"});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  // Cleared, the text on the top row, the prompt below with the cursor after it.
  EXPECT_EQ(terminal.row(0), "Введите следующие значения Хх");
  // The prompt ends in a blank, which row() does not give back: the text reads as five characters
  // while the cursor stands at column 6, counted from 0.
  EXPECT_EQ(terminal.row(1), "Ввод:");
  EXPECT_EQ(terminal.cursor().row, 1);
  EXPECT_EQ(terminal.cursor().col, 6);
  terminal.type("Жук ёЁ №\r");
  // wait_exit() gives a raw wait status, so WIFEXITED has to hold before WEXITSTATUS means
  // anything.
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(terminal.row(1), "Ввод: Жук ёЁ №");
  EXPECT_EQ(typed_line(terminal), "Жук ёЁ №");
}

TEST(Terminal, ControlBytesShowAsGlyphsNeverAsControls) {
  Terminal terminal(24, 80);
  // An escape sequence in the program's own text shows as characters.
  terminal.spawn(TERMINAL_PROBE, {"text", "a\x1b[2J\x1b]0;x\x07z\x01"});
  // Output arrives asynchronously. The prompt comes after the text, so once it is visible the row
  // above is complete.
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(0), "a←[2J←]0;xz☺");  // the 7 is the screen's bell: no cell
  // Typed control keys are stored and echoed as glyphs: Ctrl-A, Ctrl-V, Ctrl-O.
  terminal.type("\x01\x16\x0f\r");
  ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
  EXPECT_EQ(typed_line(terminal), "☺▬☼");
}

struct KeyCase {
  const char* name;
  // Commas separate the pieces; adjacent literals join into one. An empty piece writes nothing and
  // stands for a pause.
  std::vector<std::string> keys;  // written one piece at a time
  const char* line;
};

// Typing replaces the character under the cursor: after 123 and two Lefts the cursor is on the 2,
// so 9 gives 193, not 1923. Literals are split before a digit where a \x escape would swallow it:
// "\x08" "4" is Backspace and then 4, while "\x084" would be a single escape.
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
    // A new terminal and probe for each case, so neither edited text nor modes carry over from the
    // case before.
    Terminal terminal(24, 80);
    terminal.spawn(TERMINAL_PROBE, {});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    for (const std::string& piece : key_case.keys) {
      if (piece.empty()) {
        // Longer than the Escape timer: the Escape stands alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      terminal.type(piece);
      // The gap makes it likely that the pieces arrive as separate reads, yet it must stay shorter
      // than the Escape timer: "\x1b", "[", "D" still has to count as one Left and give 129.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << terminal.screen_text();
    EXPECT_EQ(typed_line(terminal), key_case.line) << terminal.screen_text();
  }
}

TEST(Terminal, WrapAndScrollOnASmallTerminal) {
  Terminal terminal(5, 20);
  // The text has 24 letters, so on 20 columns it breaks into 20 and 4.
  terminal.spawn(TERMINAL_PROBE, {"lines", "6", "text", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧ"});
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

// A row filled to its last cell moves the cursor on at once instead of holding the wrap back until
// the next character. The line end after the 20 cells therefore starts from row 1, which stays
// empty, and the prompt lands on row 2.
TEST(Terminal, FullWidthRowLeavesAnEmptyRowAndBottomRightScrolls) {
  Terminal terminal(5, 20);
  terminal.spawn(TERMINAL_PROBE, {"text", "ПРОВЕРКАпроверка1234"});  // exactly 20 cells
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  EXPECT_EQ(terminal.row(0), "ПРОВЕРКАпроверка1234");
  EXPECT_EQ(terminal.row(1), "");
  EXPECT_EQ(terminal.row(2), "Ввод:");
  // Typing to the bottom-right cell scrolls at once: 14 + 20 + 20 cells.
  terminal.type(std::string(54, 'x'));
  // The prompt takes 6 of the 20 cells on row 2, which leaves 14 there and 20 on each of rows 3
  // and 4. The 54th x fills the last cell and pushes out exactly one row; the echo takes time,
  // hence the wait.
  ASSERT_TRUE(terminal.wait_for([&] { return terminal.scrollback().size() == 1; }))
      << terminal.screen_text();
  EXPECT_EQ(terminal.scrollback()[0], "ПРОВЕРКАпроверка1234");
  EXPECT_EQ(terminal.row(4), "");
  EXPECT_EQ(terminal.cursor().row, 4);
  EXPECT_EQ(terminal.cursor().col, 0);
  terminal.type("\r");
  ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
}

TEST(Terminal, ModesRestoredAfterANormalEnd) {
  Terminal terminal(24, 80);
  terminal.spawn(TERMINAL_PROBE, {});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
  // Read while the probe waits at its prompt, since the modes are back to the initial ones after
  // it ends.
  const termios during = terminal.slave_modes();
  // Without ECHO and ICANON the driver neither prints nor collects the line: the bytes reach the
  // probe as they are typed and it draws them itself.
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_TRUE(during.c_lflag & ISIG);
  // With IXON on, the driver would keep Ctrl-S for flow control and it could not act as Backspace.
  EXPECT_FALSE(during.c_iflag & IXON);
  terminal.type("ok\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
}

TEST(Terminal, ModesComeBackWhileStoppedAndKeyModeWhenContinued) {
  Terminal terminal(24, 80);
  terminal.spawn(TERMINAL_PROBE, {}, {.as_a_job = true});
  ASSERT_TRUE(terminal.wait_for_text("Ввод:")) << terminal.screen_text();
  // Without this check a probe that never changed the modes would pass the comparisons below.
  ASSERT_FALSE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  const pid_t job = terminal.foreground_group();
  // The group is negated for kill() below, so 0 or -1 must not get through: kill(0) would signal
  // the test's own group and kill(1) process 1.
  ASSERT_GT(job, 0);
  // As a job the probe runs in a group of its own, apart from the process that was spawned.
  ASSERT_NE(job, terminal.pid());
  kill(-job, SIGTSTP);
  // The signal is delivered asynchronously. State T means the job has really stopped, and the
  // modes are compared after that.
  EXPECT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  kill(-job, SIGCONT);
  // Typing has to wait until key mode is back; earlier bytes would meet the initial modes in the
  // driver.
  ASSERT_TRUE(terminal.wait_for(
      [&] { return !same_modes(terminal.slave_modes(), terminal.modes_at_start()); }));
  terminal.type("ab\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(typed_line(terminal), "ab");
  EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
}

TEST(Terminal, ModesRestoredAndSameSignalAfterInterrupts) {
  const struct {
    const char* name;
    int signal;
    const char* key;  // typed, or null: sent with kill
  } rows[] = {
      {"Ctrl-C", SIGINT, "\x03"},  {"Ctrl-\\", SIGQUIT, "\x1c"},  {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr}, {"SIGPIPE", SIGPIPE, nullptr}, {"SIGUSR1", SIGUSR1, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Terminal terminal(24, 80);
    terminal.spawn(TERMINAL_PROBE, {});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    ASSERT_FALSE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
    // Leaves a line half edited, so that the signal arrives in the middle of a read.
    terminal.type("12");
    ASSERT_TRUE(terminal.wait_for_text("Ввод: 12"));
    if (row.key != nullptr) {
      // Just a byte on the terminal: the driver makes the signal from it, which works because ISIG
      // is on.
      terminal.type(row.key);
    } else {
      kill(terminal.pid(), row.signal);
    }
    const int status = terminal.wait_exit();
    // The probe must die of the signal itself. Restoring the modes and then calling exit() would
    // fail here, even with a status such as 130.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), row.signal);
    EXPECT_TRUE(same_modes(terminal.slave_modes(), terminal.modes_at_start()));
  }
}

// How often the process has gone to sleep so far: a loop that wakes every
// millisecond counts hundreds of these in a fraction of a second.
long voluntary_switches(pid_t pid) {
  // Returns -1 when the file cannot be opened or has no such line, for instance once the process
  // is gone.
  FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  char line[256];
  long count = -1;
  while (fgets(line, sizeof line, status) != nullptr) {
    // sscanf matches from the start of the line, so the nonvoluntary_ctxt_switches line is not
    // taken by mistake.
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
    terminal.spawn(TERMINAL_PROBE, {});
    ASSERT_TRUE(terminal.wait_for_text("Ввод:"));
    terminal.type(std::string("12") + pending);
    ASSERT_TRUE(terminal.wait_for_text("Ввод: 12"));
    const long before = voluntary_switches(terminal.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after = voluntary_switches(terminal.pid());
    ASSERT_GE(before, 0);
    // The few wake-ups allowed leave room for the Escape timer running out during the pause;
    // waking every millisecond would add about 300.
    EXPECT_LE(after - before, 5) << "wake-ups while idle";
    terminal.type("\r");
    ASSERT_TRUE(WIFEXITED(terminal.wait_exit()));
    // A pending Escape has erased the 12 by the time Enter comes, so the line is empty; without it
    // the 12 is still there.
    EXPECT_EQ(typed_line(terminal), *pending ? "" : "12");
  }
}

// The end of the input first reads as one empty line, and the read after that fails with error
// 100. A last line without a line end still counts, and CR, LF and the pair CR LF each end one
// line: "1\r\n2\r3\n" gives 1, 2, 3 and the empty line.
TEST(Terminal, PipedInputEndsWithAnEmptyLineThenError100) {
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
    terminal.spawn(TERMINAL_PROBE, {"read", "0"}, {.piped_input = true, .output_file = ""});
    terminal.pipe_bytes(row.input);
    // Closing the pipe is what gives the probe its end of input; with the pipe open it would go on
    // waiting for more.
    terminal.close_pipe();
    const int status = terminal.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << terminal.screen_text();
    EXPECT_EQ(WEXITSTATUS(status), 100);
    // The echo shows on the screen as if typed; the report follows at the cursor.
    int r = 0;
    // Each line takes two rows, echo and report. For "7" these are rows 0 to 3, and the error
    // message is on row 4.
    for (const std::string& line : row.lines) {
      EXPECT_EQ(terminal.row(r++), line.empty() ? "Ввод:" : "Ввод: " + line)
          << terminal.screen_text();
      EXPECT_EQ(terminal.row(r++), "Вы ввели <" + line + ">");
    }
    // rfind with position 0 tests for a prefix; what follows the $ is not compared.
    EXPECT_EQ(terminal.row(r).rfind("Ввод: Runtime error 100 at $", 0), 0u)
        << terminal.screen_text();
  }
}

TEST(Terminal, OutputToAFileReceivesNothing) {
  // A writable array, because mkstemp replaces the X characters in place with the name it chose.
  char path[] = "/tmp/terminal_probe_outXXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Just the name is needed from here on: the probe's output is directed to the file by its path.
  close(file);
  Terminal terminal(24, 80);
  terminal.spawn(TERMINAL_PROBE, {"text", "Привет"}, {.piped_input = true, .output_file = path});
  terminal.pipe_bytes("abc\n");
  terminal.close_pipe();
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  FILE* written = fopen(path, "rb");
  ASSERT_NE(written, nullptr);
  fseek(written, 0, SEEK_END);
  // After the seek to the end the position equals the file's size.
  EXPECT_EQ(ftell(written), 0);
  fclose(written);
  unlink(path);
  EXPECT_EQ(terminal.row(0), "");  // and nothing reached the terminal either
}

}  // namespace
