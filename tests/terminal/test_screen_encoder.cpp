// The screen encoder on a 5 × 3 screen: cell writes, scrolls and cursor
// moves in, the exact bytes for the terminal out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "terminal/screen_encoder.h"

namespace terminal {
namespace {

using device::CellPosition;
using device::CellRect;
using Mode = ScreenEncoder::Mode;

const base::Encoding& utf8() {
  static const base::Encoding encoding = base::encoding_for_codeset("UTF-8");
  return encoding;
}

void write(ScreenEncoder& screen, std::string_view text, int16_t column, int16_t row) {
  screen.write(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), {column, row});
}

// What the device tells the encoder after a change: the window's size, and
// where the terminal said its cursor stands.
ScreenEncoder::Sync window(int16_t columns, int16_t rows) {
  ScreenEncoder::Sync sync;
  sync.columns = columns;
  sync.rows = rows;
  return sync;
}
ScreenEncoder::Sync found_at(int16_t columns, int16_t rows, device::CellPosition cursor,
                             bool resumed = false, bool sent_after_resume = false) {
  ScreenEncoder::Sync sync = window(columns, rows);
  sync.found = true;
  sync.cursor = cursor;
  sync.resumed = resumed;
  sync.sent_after_resume = sent_after_resume;
  return sync;
}

// The whole screen up one row, as the screen asks for it.
void scroll_up(ScreenEncoder& screen) { screen.scroll({0, 1, 4, 2}, {0, 0, 4, 2}, {0, 0}, ' '); }

struct Case {
  const char* name;
  Mode mode;
  std::function<void(ScreenEncoder&)> operations;
  std::string bytes;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Encoder : public ::testing::TestWithParam<Case> {};

TEST_P(Encoder, SendsExactlyTheseBytes) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 3, GetParam().mode);
  GetParam().operations(screen);
  EXPECT_EQ(out, GetParam().bytes);
}

const Case kCases[] = {
    {"RunWhereTheCursorStandsNeedsNoMove", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "ab", 0, 0);
       write(s, "c", 2, 0);
     },
     "abc"},
    {"FullRowLeavesAPendingWrapTheNextRowBeginsWithALineEnd", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "abcde", 0, 0);
       write(s, "f", 0, 1);
     },
     "abcde\r\nf"},
    {"WriteRunsOnIntoTheNextRow", Mode::kCursorAddressing,
     [](auto& s) { write(s, "abcdefg", 3, 0); }, "\x1b[3Cab\r\ncdefg"},
    {"GlyphsNeverControlBytes", Mode::kCursorAddressing,
     [](auto& s) { write(s, "\x0d\x1b\x80\xff", 0, 0); }, "\u266a\u2190\u0410\u00a0"},
    {"BlanksToTheRightEdgeEraseTheRow", Mode::kCursorAddressing,
     [](auto& s) {
       s.fill(' ', 3, {2, 1});
     },
     "\n\x1b[2C\x1b[K"},
    {"OtherFillsAreCells", Mode::kCursorAddressing,
     [](auto& s) {
       s.fill('x', 2, {1, 1});
     },
     "\n\x1b[Cxx"},
    {"CursorMovesAreRelative", Mode::kCursorAddressing,
     [](auto& s) {
       s.set_cursor({3, 2});
       s.set_cursor({3, 2});
       s.set_cursor({5, 0});  // outside: nothing
       s.set_cursor({1, 2});
       s.set_cursor({1, 0});
       s.set_cursor({0, 0});
     },
     "\n\n\x1b[3C\b\b\x1b[2A\r"},
    {"WholeScreenScrollIsALineFeedOnTheBottomRow", Mode::kCursorAddressing,
     [](auto& s) {
       scroll_up(s);
       write(s, "z", 0, 2);
     },
     "\n\n\nz"},
    {"ScrollAfterAFullBottomRowEndsItsLine", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "abcde", 0, 2);
       scroll_up(s);
       write(s, "f", 0, 2);
     },
     "\n\nabcde\r\nf"},
    {"OtherScrollsRedrawTheRowsThatChanged", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "ab", 0, 1);
       write(s, "cd", 0, 2);
       s.scroll({0, 2, 4, 2}, {0, 1, 4, 2}, {0, 1}, ' ');
     },
     "\nab\r\ncd\x1b[A\rcd   \r\n     "},
    {"ScrollbackGetsTheLinesDownToTheCursor", Mode::kCursorAddressing,
     [](auto& s) {
       const device::CellPosition found{2, 1};
       s.push_into_scrollback(&found);
       write(s, "a", 0, 0);
     },
     "\r\n\n\n\x1b[2Aa"},
    {"ScrollbackLeavesALineTheCursorStandsAtTheStartOf", Mode::kCursorAddressing,
     [](auto& s) {
       const device::CellPosition found{0, 1};
       s.push_into_scrollback(&found);
     },
     "\r\n\n"},
    {"ScrollbackOfAnEmptyScreenSendsNothing", Mode::kCursorAddressing,
     [](auto& s) {
       const device::CellPosition found{0, 0};
       s.push_into_scrollback(&found);
       write(s, "a", 0, 0);
     },
     "a"},
    {"ScrollbackWithoutAnAnswerTakesTheCursorsLineToo", Mode::kCursorAddressing,
     [](auto& s) { s.push_into_scrollback(nullptr); }, "\r\n\n\n"},

    {"PlainRowsEndInLineEnds", Mode::kPlain,
     [](auto& s) {
       write(s, "ab", 0, 0);
       write(s, "cd", 0, 1);
     },
     "ab\r\ncd"},
    {"PlainBackspaceEcho", Mode::kPlain,
     [](auto& s) {
       write(s, "cd", 0, 0);
       s.set_cursor({1, 0});
       write(s, " ", 1, 0);
       s.set_cursor({1, 0});
     },
     "cd\b \b"},
    {"PlainGoesForwardOverWhatIsShown", Mode::kPlain,
     [](auto& s) {
       write(s, "abc", 0, 0);
       s.set_cursor({0, 0});
       s.set_cursor({2, 0});
     },
     "abc\b\b\bab"},
    {"PlainClearShowsNothing", Mode::kPlain,
     [](auto& s) {
       for (int16_t row = 0; row < 3; ++row) s.fill(' ', 5, {0, row});
       s.set_cursor({0, 0});
     },
     ""},
    {"PlainScrollMovesTheLineUp", Mode::kPlain,
     [](auto& s) {
       write(s, "a", 0, 2);
       scroll_up(s);
       write(s, "b", 0, 2);
       scroll_up(s);
       scroll_up(s);
       write(s, "c", 0, 1);
     },
     "\r\n\r\na\r\nb\r\nc"},
    {"PlainNeverSendsEscapes", Mode::kPlain,
     [](auto& s) {
       write(s, "abcdefg", 3, 0);
       s.fill(' ', 3, {2, 1});
       s.push_into_scrollback(nullptr);
       s.scroll({0, 2, 4, 2}, {0, 1, 4, 2}, {0, 1}, ' ');
     },
     "   ab\r\ncdefg\b\b\b   "},
};

INSTANTIATE_TEST_SUITE_P(Screen, Encoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Encoder, FarMovesAlongARowAreOneSequence) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(20, 2, Mode::kCursorAddressing);
  screen.set_cursor({12, 0});
  screen.set_cursor({3, 0});
  screen.set_cursor({4, 0});
  EXPECT_EQ(out, "\x1b[12C\x1b[9D\x1b[C");
}

// However many rows the window has, a scroll moves where the copy's first
// row is: what scrolled stays in order, and the row that comes up is blank.
TEST(Encoder, ScrollsKeepTheCopyInOrder) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(4, 3, Mode::kCursorAddressing);
  for (int line = 0; line < 7; ++line) {
    const std::string text = "r" + std::to_string(line);
    write(screen, text, 0, 2);
    screen.scroll({0, 1, 3, 2}, {0, 0, 3, 2}, {0, 0}, ' ');
  }
  // Moving the top row down redraws every row from the copy.
  out.clear();
  screen.set_cursor({0, 0});
  screen.scroll({0, 0, 3, 1}, {0, 0, 3, 2}, {0, 1}, ' ');
  EXPECT_EQ(out, "\x1b[2A    \r\nr5  \r\nr6  ");
}

// Without an answer, a window that lost rows below the cursor: the terminal
// moved its lines up, and the copy and the cursor move with them.
TEST(EncoderSync, WithoutAnAnswerLinesMoveUpWithTheCursor) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 3, Mode::kCursorAddressing);
  write(screen, "abcde", 0, 1);
  write(screen, "fg", 0, 2);
  screen.set_cursor({2, 2});
  screen.sync(window(3, 2));
  device::ScreenInfo info = screen.info();
  EXPECT_EQ(info.window.right, 2);
  EXPECT_EQ(info.window.bottom, 1);
  EXPECT_EQ(info.cursor.column, 2);
  EXPECT_EQ(info.cursor.row, 1);
  out.clear();
  // The copy moved up one row and lost its right columns: moving row 0 down
  // redraws both rows from it.
  screen.scroll({0, 0, 2, 0}, {0, 0, 2, 1}, {0, 1}, ' ');
  EXPECT_EQ(out, "\x1b[A\r   \r\nabc");
}

TEST(EncoderSync, FoundCursorIsKeptInsideTheWindow) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 3, Mode::kCursorAddressing);
  for (auto [column, row, expected_column, expected_row] :
       {std::tuple{9, 9, 4, 2}, {-3, 1, 0, 1}, {2, -1, 2, 0}, {4, 2, 4, 2}}) {
    screen.sync(found_at(5, 3, {int16_t(column), int16_t(row)}));
    EXPECT_EQ(screen.info().cursor.column, expected_column);
    EXPECT_EQ(screen.info().cursor.row, expected_row);
  }
  EXPECT_EQ(out, "") << "a window that only changed size draws nothing";
  // One row, one column: everything lands in the only cell.
  screen.sync(window(1, 1));
  write(screen, "xy", 0, 0);
  EXPECT_EQ(screen.info().cursor.column, 0);
  EXPECT_EQ(screen.info().cursor.row, 0);
}

// After a stop: where the terminal's cursor is found decides whether the
// line the cursor is on is shown again, and where.
struct ResumeCase {
  const char* name;
  device::CellPosition found;
  bool sent_after_resume;
  std::string bytes;
  device::CellPosition cursor;
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class EncoderResumed : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(EncoderResumed, ShowsTheLineAgainBelowWhatTheShellWrote) {
  const ResumeCase& c = GetParam();
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(10, 4, Mode::kCursorAddressing);
  write(screen, "Xn= 12", 0, 1);
  screen.set_cursor({6, 1});
  out.clear();
  screen.sync(found_at(10, 4, c.found, true, c.sent_after_resume));
  EXPECT_EQ(out, c.bytes);
  EXPECT_EQ(screen.info().cursor.column, c.cursor.column);
  EXPECT_EQ(screen.info().cursor.row, c.cursor.row);
}

INSTANTIATE_TEST_SUITE_P(
    Stop, EncoderResumed,
    ::testing::Values(ResumeCase{"AtTheStartOfALine", {0, 2}, false, "Xn= 12", {6, 2}},
                      ResumeCase{"AfterTheShellsPrompt", {2, 2}, false, "\r\nXn= 12", {6, 3}},
                      ResumeCase{"OnTheBottomRow", {2, 3}, false, "\r\nXn= 12", {6, 3}},
                      ResumeCase{"WhereItWas", {6, 1}, false, "", {6, 1}},
                      // The gathered bytes went out after the stop, from the
                      // cursor's new place: the line is whole there.
                      ResumeCase{"BytesSentAfterTheStop", {6, 3}, true, "", {6, 3}},
                      ResumeCase{"BytesSentAfterTheStopElsewhere", {0, 3}, true, "Xn= 12", {6, 3}}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// After a change of width, the line being edited is redrawn in place from
// its first row; a terminal that rewrapped it shows the cursor where the
// rewrapped line has it.
TEST(EncoderSync, NarrowerWindowRedrawsTheLineInPlace) {
  for (auto [found, bytes] :
       {std::pair{device::CellPosition{5, 0}, std::string("\r\x1b[J Xn= 1\r\n2345")},
        std::pair{device::CellPosition{4, 1}, std::string("\x1b[A\r\x1b[J Xn= 1\r\n2345")}}) {
    SCOPED_TRACE(bytes);
    std::string out;
    ScreenEncoder screen(out, utf8());
    screen.open(12, 4, Mode::kCursorAddressing);
    write(screen, " Xn= 12345", 0, 0);
    screen.set_cursor({10, 0});
    out.clear();
    screen.sync(found_at(6, 4, found));
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(screen.info().cursor.column, 4);
    EXPECT_EQ(screen.info().cursor.row, 1);
  }
}

TEST(EncoderSync, WiderWindowJoinsAWrappedLine) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 4, Mode::kCursorAddressing);
  write(screen, "Xn= 1", 0, 1);
  write(screen, "23", 0, 2);
  screen.set_cursor({2, 2});
  out.clear();
  screen.sync(found_at(9, 4, {2, 2}));
  EXPECT_EQ(out, "\x1b[A\r\x1b[JXn= 123");
  EXPECT_EQ(screen.info().cursor.column, 7);
  EXPECT_EQ(screen.info().cursor.row, 1);
}

// After a continue nothing is asked: a row of blanks and CR bring the
// cursor to a fresh line wherever the shell left it, the whole lines
// gathered before the stop follow, then the line being written from its
// first character, even one taller than the window.
TEST(EncoderResume, ShowsTheLineWholeOnAFreshLine) {
  const struct {
    const char* name;
    std::function<void(ScreenEncoder&)> before;
    bool text_above;
    std::string whole_lines;
    std::string bytes;
    CellPosition cursor;
  } cases[] = {
      {"a prompt and what was typed",
       [](ScreenEncoder& screen) {
         write(screen, "Xn= 12", 0, 1);
         screen.set_cursor({6, 1});
       },
       false,
       "",
       "        \r\x1b[KXn= 12",
       {6, 1}},
      {"whole lines first",
       [](ScreenEncoder& screen) {
         write(screen, "ab", 0, 1);
         screen.set_cursor({2, 1});
       },
       false,
       "12\r\n",
       "        \r\x1b[K12\r\nab",
       {2, 1}},
      {"the line above a wait at a line's start",
       [](ScreenEncoder& screen) {
         write(screen, "Xk= 1", 0, 0);
         write(screen, "!", 0, 1);
         screen.set_cursor({0, 2});
       },
       true,
       "",
       "        \r\x1b[K!\r\n",
       {0, 2}},
      {"a line taller than the window",
       [](ScreenEncoder& screen) {
         write(screen, "abcdefgh", 0, 1);
         write(screen, "efghijkl", 0, 2);
         screen.scroll({0, 1, 7, 2}, {0, 0, 7, 2}, {0, 0}, ' ');
         write(screen, "ij", 0, 2);
         screen.set_cursor({2, 2});
       },
       false,
       "",
       "        \r\x1b[Kabcdefgh\r\nefghijkl\r\nij",
       {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ScreenEncoder screen(out, utf8());
    screen.open(8, 3, Mode::kCursorAddressing);
    c.before(screen);
    out.clear();
    screen.resume(8, 3, c.text_above, c.whole_lines);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(screen.info().cursor.column, c.cursor.column);
    EXPECT_EQ(screen.info().cursor.row, c.cursor.row);
  }
}

}  // namespace
}  // namespace terminal
