// The built program's editing keys on terminals that answer its cursor
// position requests at once, late, split over reads, or never: typed right
// after the start, right after a window change and right after a continue,
// while a request may be out, they read as typed, and the screen is cell for
// cell that of a terminal that answers at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/pty_terminal.h"

namespace {

using pty_terminal::answer;
using pty_terminal::Answers;
using pty_terminal::end_with_enter;
using pty_terminal::process_state;
using pty_terminal::Terminal;
using pty_terminal::wait_for_key_mode;

constexpr const char* kProgram = PROGRAM_PATH;
constexpr const char* kFinalMessage = "Нажмите ENTER";

const std::string kEscape = "\x1b";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kBackspace = "\x7f";
const std::string kCtrlS = "\x13";
const std::string kCtrlY = "\x19";

// Types the keys one piece at a time. After an Escape alone the user waits
// well past the program's Escape timeout (50 ms), counted from when the
// program has read it, so that it is the Escape key and never the start of
// a sequence, however busy the machine.
void type_keys(Terminal& terminal, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    terminal.type(piece);
    if (piece == kEscape) {
      ASSERT_TRUE(terminal.wait_until_read());
      terminal.pump_for(150);
    }
  }
}

// Every editing key, then the value: its line reads as the value alone.
std::vector<std::string> edited(const std::string& value) {
  return {"8",    kEscape, "123", kLeft,  kLeft, "9",     kHome, "4",   kEnd,   kBackspace,
          kRight, kCtrlS,  "5",   kCtrlY, "6",   kEscape, value, kLeft, kRight, "\r"};
}

struct Kind {
  const char* name;
  Answers answers;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

const Kind kKinds[] = {
    {"AtOnce", {}},
    {"Late", {.delay_ms = 300}},
    {"Split", {.gap_ms = 100}},
    {"Never", {.never = true}},
};

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

size_t requests(const Terminal& terminal) {
  size_t count = 0;
  for (size_t at = terminal.raw().find("\x1b[6n"); at != std::string::npos;
       at = terminal.raw().find("\x1b[6n", at + 1))
    ++count;
  return count;
}

// The values edited right after the start, right after a stop and
// continue, and right after a window change; then a value longer than the
// window is wide, edited and erased with Escape. The run is left at its
// final wait.
void type_edited_session(Terminal& terminal) {
  terminal.spawn(kProgram, {}, {.as_a_job = true});
  ASSERT_TRUE(terminal.wait_for_output("\x1b[6n"));
  const pty_terminal::Clock::time_point asked = pty_terminal::Clock::now();
  answer(terminal, " Xn=", "");
  type_keys(terminal, edited("1"));

  // By now a terminal that never answers has shown it (1.5 s without an
  // answer), at a prompt where the program waits for keys; with time to
  // spare for a busy machine.
  answer(terminal, " Xk=", "");
  terminal.pump_for(int(2500 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                   pty_terminal::Clock::now() - asked)
                                   .count()));
  const pid_t job = terminal.foreground_group();
  kill(-job, SIGSTOP);
  ASSERT_TRUE(terminal.wait_for([&] { return process_state(job) == 'T'; }));
  terminal.restore_shells_modes();
  kill(-job, SIGCONT);
  wait_for_key_mode(terminal);
  type_keys(terminal, edited("2"));

  answer(terminal, " N=", "");
  terminal.resize(30, 100);
  type_keys(terminal, edited("3"));

  answer(terminal, " a=", "");
  type_keys(terminal, {std::string(130, '7'), kHome, kRight, kRight, kRight, "5", kEnd, kBackspace,
                       kLeft, kEscape, "1\r"});
  answer(terminal, " Eps=", "0.01\r");
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  terminal.pump_for(100);
}

class EditingKeys : public ::testing::TestWithParam<Kind> {};

TEST_P(EditingKeys, ReadAsTypedAndShownAsOnATerminalThatAnswers) {
  Terminal reference(24, 80);
  type_edited_session(reference);
  if (HasFatalFailure()) return;
  // The long value's first rows stay: Home and Escape never go above the
  // row its echo wrapped onto last. A continue shows the prompt again on a
  // fresh line without asking the terminal: the one it left stays above.
  const std::vector<std::string> dialogue = {
      "Введите следующие значения",
      " Xn= 1",
      " Xk=",
      " Xk= 2",
      " N= 3",
      " a= " + std::string(96, '7'),
      "7775" + std::string(96, '7'),
      "1",
      " Eps= 0.01",
      "Вычисления методом прямоугольников",
      "    1:  1.00000000000000E+000 -  4.65686706042172E+000",
      "    2:  1.50000000000000E+000 -  6.73482182504664E+000",
      "    3:  2.00000000000000E+000 -  9.88577731089289E+000",
      "Нажмите ENTER для заверешения работы программы"};
  for (size_t r = 0; r < dialogue.size(); ++r) EXPECT_EQ(reference.row(int(r)), dialogue[r]);

  Terminal terminal(24, 80);
  terminal.set_answers(GetParam().answers);
  type_edited_session(terminal);
  if (HasFatalFailure()) return;
  EXPECT_EQ(terminal.screen_text(), reference.screen_text());
  EXPECT_EQ(terminal.cursor().row, reference.cursor().row);
  EXPECT_EQ(terminal.cursor().col, reference.cursor().col);
  // A terminal that left the first request unanswered is asked no more;
  // one that answers is asked at the start and after the window change.
  if (GetParam().answers.never) {
    EXPECT_EQ(requests(terminal), 1u);
  } else {
    EXPECT_GE(requests(terminal), 2u);
  }
  end_with_enter(reference);
  end_with_enter(terminal);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EditingKeys, ::testing::ValuesIn(kKinds), kind_name);

// The whole dialogue typed ahead in one burst, before the first prompt
// shows and while the first request is out; its last key an Escape, after
// which the user waits before the last value.
void type_ahead_session(Terminal& terminal) {
  terminal.spawn(kProgram, {});
  wait_for_key_mode(terminal);
  type_keys(terminal, {"7" + kCtrlY + "1\r" + "5" + kHome + "2" + kEnd + "\r" + "39" + kBackspace +
                           kCtrlS + "3" + kLeft + kRight + "\r" + "1\r" + "0.5",
                       kEscape, "1\r"});
  ASSERT_TRUE(terminal.wait_for_text(kFinalMessage)) << terminal.screen_text();
  terminal.pump_for(100);
}

class TypeAhead : public ::testing::TestWithParam<Kind> {};

TEST_P(TypeAhead, ReadAsTypedAndShownAsOnATerminalThatAnswers) {
  Terminal reference(24, 80);
  type_ahead_session(reference);
  if (HasFatalFailure()) return;
  const std::vector<std::string> dialogue = {
      "Введите следующие значения",
      " Xn= 1",
      " Xk= 2",
      " N= 3",
      " a= 1",
      " Eps= 1",
      "Вычисления методом прямоугольников",
      "    1:  1.00000000000000E+000 -  4.53582762486545E+000"};
  for (size_t r = 0; r < dialogue.size(); ++r) EXPECT_EQ(reference.row(int(r)), dialogue[r]);

  Terminal terminal(24, 80);
  terminal.set_answers(GetParam().answers);
  type_ahead_session(terminal);
  if (HasFatalFailure()) return;
  EXPECT_EQ(terminal.screen_text(), reference.screen_text());
  EXPECT_EQ(terminal.cursor().row, reference.cursor().row);
  EXPECT_EQ(terminal.cursor().col, reference.cursor().col);
  end_with_enter(reference);
  end_with_enter(terminal);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TypeAhead, ::testing::ValuesIn(kKinds), kind_name);

}  // namespace
