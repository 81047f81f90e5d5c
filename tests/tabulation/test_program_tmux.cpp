// The built program as a job of a real interactive bash in tmux, a terminal
// that rewraps its lines when the width changes: stopped and continued while
// the shell writes, its window narrowed and widened, and the screen read back
// as a person reads it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/real_text.h"
#include "support/tmux_window.h"

namespace {

using real_text::real_at;
using tmux_window::Clock;
using tmux_window::stat_field;
using tmux_window::Window;

constexpr const char* kProgram = PROGRAM_PATH;
const std::string kCommand = std::string("taskset -c 0 ") + kProgram;
constexpr const char* kFinalMessage = "Нажмите ENTER для заверешения работы программы";

// The length of a whole table row at text[at] ("   12: " x " - " y), or 0.
size_t row_at(const std::string& text, size_t at) {
  size_t colon = at;
  while (colon < text.size() && colon < at + 5 && text[colon] >= '0' && text[colon] <= '9') ++colon;
  if (colon == at || colon >= text.size() || text[colon] != ':') return 0;
  const size_t x = colon + 2;
  if (text.compare(colon + 1, 1, " ") != 0 || !real_at(text, x) ||
      text.compare(x + 22, 3, " - ") != 0 || !real_at(text, x + 25))
    return 0;
  return x + 47 - at;
}

// The length of the program's text at text[at], or 0. A line that ends in
// one of its spaces lost the space: spaces count for nothing.
size_t text_at(const std::string& text, size_t at, const std::string& known) {
  size_t t = at;
  for (char c : known) {
    if (c == ' ') continue;
    while (t < text.size() && text[t] == ' ') ++t;
    if (t == text.size() || text[t] != c) return 0;
    ++t;
  }
  return t - at;
}

// The screen as a person reads it: the shell's lines split it into
// stretches, each read as one text. Every row stands whole in one of them,
// in order. What a stop left of a row it cut (a piece) may end a stretch
// that the shell's lines follow, and that row is then the first whole one
// after them; a row that ended such a stretch whole (the stop came before
// its line feed) may be shown again there too, and counts once. Any other
// piece, anything that is neither a row nor one of the program's texts, is
// a problem.
struct Reading {
  std::vector<int> rows;
  std::vector<std::string> texts;   // the program's other texts, in order
  std::vector<std::string> pieces;  // the problems, each with what follows it
};

Reading read_as_a_person(const std::vector<std::string>& lines, int count) {
  const std::vector<std::string> known = {
      "Введите следующие значения",         "Xn= 0",      "Xk= 1",
      "N= " + std::to_string(count),        "a= 1",       "Eps= -1",
      "Вычисления методом прямоугольников", kFinalMessage};
  Reading reading;
  int last_row = 0;
  bool last_was_cut = false;  // the stretch before ended in what a stop left
  // before_shell: the shell's lines follow the stretch.
  auto read_stretch = [&](const std::string& text, bool before_shell) {
    bool first_row = true;
    bool ends_in_a_row = false;
    for (size_t at = 0; at < text.size();) {
      if (text[at] == ' ') {
        ++at;
        continue;
      }
      ends_in_a_row = false;
      if (const size_t length = row_at(text, at); length > 0) {
        const int row = std::stoi(text.substr(at, length));
        if (!(first_row && last_was_cut && row == last_row)) {
          if (row != last_row + 1)
            reading.pieces.push_back("row " + std::to_string(row) + " after row " +
                                     std::to_string(last_row));
          reading.rows.push_back(row);
        }
        last_row = row;
        first_row = false;
        last_was_cut = false;
        ends_in_a_row = true;
        at += length;
        continue;
      }
      bool found = false;
      for (const std::string& known_text : known) {
        if (const size_t length = text_at(text, at, known_text); length > 0) {
          if (reading.texts.empty() || reading.texts.back() != known_text)
            reading.texts.push_back(known_text);
          at += length;
          found = true;
          last_was_cut = false;
          break;
        }
      }
      if (found) continue;
      // A piece runs to where a row or one of the texts starts.
      size_t next = at + 1;
      auto starts_here = [&](size_t from) {
        if (text[from - 1] != ' ' || text[from] == ' ') return false;
        if (row_at(text, from) > 0) return true;
        for (const std::string& known_text : known)
          if (text_at(text, from, known_text) > 0) return true;
        return false;
      };
      while (next < text.size() && !starts_here(next)) ++next;
      if (next == text.size() && before_shell) {
        last_was_cut = true;
      } else {
        reading.pieces.push_back(text.substr(at, std::min<size_t>(next - at, 80)));
      }
      at = next;
    }
    if (before_shell && ends_in_a_row) last_was_cut = true;
  };
  // From the line that started the program to the shell's first line after it.
  size_t first = 0;
  while (first < lines.size() && lines[first] != "$ " + kCommand) ++first;
  std::string stretch;
  for (size_t i = first + 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    line.erase(line.find_last_not_of(' ') + 1);
    const bool shells =
        line.rfind("$ ", 0) == 0 || line.rfind("[1]", 0) == 0 || line == "MARK" || line == kCommand;
    if (shells) {
      const bool exit = line.rfind("$ echo EXIT", 0) == 0;
      read_stretch(stretch, !exit);
      stretch.clear();
      if (exit) break;
    } else {
      stretch += line;
    }
  }
  read_stretch(stretch, false);
  return reading;
}

// stty -a without the window's size, which the test changes.
std::string modes_in(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t rows = text.find("rows ");
  const size_t columns = text.find("columns ", rows);
  const size_t end = text.find(';', columns);
  if (rows != std::string::npos && end != std::string::npos) text.erase(rows, end + 1 - rows);
  return text;
}

struct Size {
  int rows;
  int columns;
};

// What happens at one of the moments: a stop by the signal, or (signal 0) a
// change of the window to the size.
struct Event {
  int signal;
  Size size;
};

struct Case {
  const char* name;
  Size start;
  std::vector<Event> events;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Reads for up to ms, or until what came last ends a row's head: the
// moment at which a stop cuts a row most easily.
void wait_a_moment(Window& window, int ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    const std::string& raw = window.raw();
    if (raw.size() >= 3 && raw.compare(raw.size() - 3, 3, " - ") == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The job stopped by the signal; the shell says so, runs `echo MARK`, and
// `fg` continues the job.
void stop_while_the_shell_writes(Window& window, pid_t job, int signal) {
  const size_t from = window.raw().size();
  kill(-job, signal);
  size_t stopped = std::string::npos;
  ASSERT_TRUE(window.wait_for([&] {
    return (stopped = window.find("Stopped", from)) != std::string::npos &&
           window.find("\n$ ", stopped) != std::string::npos;
  })) << "not stopped by "
      << signal << ": " << window.raw().substr(from);
  window.type_line("echo MARK");
  ASSERT_TRUE(
      window.wait_for([&] { return window.find("\nMARK\r\n$ ", stopped) != std::string::npos; }));
  window.type_line("fg");
  ASSERT_TRUE(window.wait_for([&] { return stat_field(job, 3) != "T"; })) << "not continued";
}

class ProgramInTmux : public ::testing::TestWithParam<Case> {};

// A heavy table on one CPU, stopped or resized at moments right after a
// row's head has been read: every row whole in one stretch of lines, in
// order, no piece of one left but what a stop cut right above the shell's
// lines, that row whole first below them; the run ends with 0 and the
// shell's terminal modes as they were.
TEST_P(ProgramInTmux, EveryRowWholeInOrderAroundTheShellsLines) {
  const Case& c = GetParam();
  constexpr int kRows = 3000;
  Window window(c.start.rows, c.start.columns);
  if (HasFailure()) return;
  window.type_line("stty -a > " + window.folder() + "/before");
  size_t prompt = std::string::npos;
  ASSERT_TRUE(window.wait_for([&] { return (prompt = window.find("\n$ ")) != std::string::npos; }));
  window.type_line(kCommand);
  size_t asked = std::string::npos;
  ASSERT_TRUE(window.wait_for([&] {
    return (asked = window.find(" Xn=", prompt)) != std::string::npos;
  })) << window.raw();
  const pid_t job = std::stoi(stat_field(window.shell(), 8));
  ASSERT_NE(job, window.shell());
  window.type_line("0");
  window.type_line("1");
  window.type_line(std::to_string(kRows));
  window.type_line("1");
  window.type_line("-1");
  ASSERT_TRUE(window.wait_for([&] { return window.find("    1:", asked) != std::string::npos; }))
      << window.raw();
  unsigned seed = 2016;
  for (const Event& event : c.events) {
    seed = seed * 1103515245u + 12345u;
    wait_a_moment(window, 5 + int(seed >> 16) % 30);
    ASSERT_EQ(window.find("Нажмите", asked), std::string::npos) << "the table ended too soon";
    if (event.signal != 0) {
      stop_while_the_shell_writes(window, job, event.signal);
      if (HasFatalFailure()) return;
    } else {
      window.resize(event.size.rows, event.size.columns);
    }
  }
  ASSERT_TRUE(
      window.wait_for([&] { return window.find("Нажмите", asked) != std::string::npos; }, 60000))
      << "the table did not end";
  window.type_line("");
  ASSERT_TRUE(window.wait_for(
      [&] { return stat_field(window.shell(), 8) == std::to_string(window.shell()); }));
  const size_t ended = window.raw().size();
  window.type_line("echo EXIT=$?");
  size_t exit = std::string::npos;
  ASSERT_TRUE(window.wait_for([&] {
    return (exit = window.find("\nEXIT=", ended)) != std::string::npos &&
           window.find("\n$ ", exit) != std::string::npos;
  }));
  EXPECT_EQ(window.raw().substr(exit + 6, 3), "0\r\n");
  window.type_line("stty -a > " + window.folder() + "/after");
  ASSERT_TRUE(
      window.wait_for([&] { return std::ifstream(window.folder() + "/after").peek() != EOF; }));
  EXPECT_EQ(modes_in(window.folder() + "/after"), modes_in(window.folder() + "/before"));

  const Reading reading = read_as_a_person(window.lines(), kRows);
  std::vector<int> expected(kRows);
  for (int i = 0; i < kRows; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(reading.rows, expected);
  EXPECT_EQ(reading.pieces, std::vector<std::string>{});
  const std::vector<std::string> texts = {
      "Введите следующие значения",         "Xn= 0",      "Xk= 1",
      "N= " + std::to_string(kRows),        "a= 1",       "Eps= -1",
      "Вычисления методом прямоугольников", kFinalMessage};
  EXPECT_EQ(reading.texts, texts);
}

std::vector<Event> stops(std::vector<int> signals) {
  std::vector<Event> events;
  for (int signal : signals) events.push_back({signal, {}});
  return events;
}

INSTANTIATE_TEST_SUITE_P(
    Tmux, ProgramInTmux,
    ::testing::Values(
        Case{"SigstopAt80x24",
             {24, 80},
             stops({SIGSTOP, SIGSTOP, SIGSTOP, SIGSTOP, SIGSTOP, SIGSTOP})},
        Case{"SigtstpAt80x24",
             {24, 80},
             stops({SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP})},
        Case{"SigtstpAt20x6",
             {6, 20},
             stops({SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP, SIGTSTP})},
        // Widths at which no row breaks at one of its spaces: tmux keeps no
        // space at the end of a line.
        Case{"WidthChangesMidTable",
             {6, 20},
             {{0, {6, 28}}, {0, {6, 18}}, {0, {6, 28}}, {0, {6, 18}}, {0, {6, 40}}, {0, {6, 20}}}},
        Case{"StopsAndWidthChanges",
             {6, 20},
             {{SIGSTOP, {}},
              {0, {6, 28}},
              {SIGTSTP, {}},
              {0, {6, 18}},
              {SIGSTOP, {}},
              {0, {6, 40}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
