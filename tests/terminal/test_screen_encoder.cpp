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

const Encoding& utf8() {
  static const Encoding encoding = encoding_for_codeset("UTF-8");
  return encoding;
}

void write(ScreenEncoder& screen, std::string_view text, int16_t column, int16_t row) {
  screen.write(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), {column, row});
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
    {"RunMovesFirst", Mode::kCursorAddressing, [](auto& s) { write(s, "ab", 0, 0); },
     "\x1b[1;1Hab"},
    {"NextRunWhereTheCursorStandsNeedsNoMove", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "ab", 0, 0);
       write(s, "c", 2, 0);
     },
     "\x1b[1;1Habc"},
    {"FullRowLeavesAPendingWrapTheNextRunMoves", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "abcde", 0, 0);
       write(s, "f", 0, 1);
     },
     "\x1b[1;1Habcde\x1b[2;1Hf"},
    {"WriteRunsOnIntoTheNextRow", Mode::kCursorAddressing,
     [](auto& s) { write(s, "abcdefg", 3, 0); }, "\x1b[1;4Hab\x1b[2;1Hcdefg"},
    {"GlyphsNeverControlBytes", Mode::kCursorAddressing,
     [](auto& s) { write(s, "\x0d\x1b\x80\xff", 0, 0); }, "\x1b[1;1H\u266a\u2190\u0410\u00a0"},
    {"BlanksToTheRightEdgeEraseTheRow", Mode::kCursorAddressing,
     [](auto& s) {
       s.fill(' ', 3, {2, 1});
     },
     "\x1b[2;3H\x1b[K"},
    {"OtherFillsAreCells", Mode::kCursorAddressing,
     [](auto& s) {
       s.fill('x', 2, {1, 1});
     },
     "\x1b[2;2Hxx"},
    {"CursorMoves", Mode::kCursorAddressing,
     [](auto& s) {
       s.set_cursor({3, 2});
       s.set_cursor({3, 2});
       s.set_cursor({5, 0});  // outside: nothing
     },
     "\x1b[3;4H"},
    {"WholeScreenScrollIsALineFeedOnTheBottomRow", Mode::kCursorAddressing,
     [](auto& s) {
       scroll_up(s);
       write(s, "z", 0, 2);
     },
     "\x1b[3;1H\n\x1b[3;1Hz"},
    {"OtherScrollsRedrawTheRowsThatChanged", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "ab", 0, 1);
       write(s, "cd", 0, 2);
       s.scroll({0, 2, 4, 2}, {0, 1, 4, 2}, {0, 1}, ' ');
     },
     "\x1b[2;1Hab\x1b[3;1Hcd\x1b[2;1Hcd   \x1b[3;1H     "},
    {"ScrollbackGetsTheLinesOnTheScreen", Mode::kCursorAddressing,
     [](auto& s) { s.push_into_scrollback(2); }, "\x1b[3;1H\n\n"},
    {"ScrollbackTakesAtMostTheWholeScreen", Mode::kCursorAddressing,
     [](auto& s) { s.push_into_scrollback(7); }, "\x1b[3;1H\n\n\n"},
    {"AfterAFailedSendTheNextRunMovesFirst", Mode::kCursorAddressing,
     [](auto& s) {
       write(s, "a", 0, 0);
       s.forget_terminal_cursor();
       write(s, "b", 1, 0);
     },
     "\x1b[1;1Ha\x1b[1;2Hb"},
    {"FoundCursorNeedsNoMove", Mode::kCursorAddressing,
     [](auto& s) {
       s.cursor_found_at(2, 1);
       write(s, "x", 2, 1);
     },
     "x"},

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
       s.push_into_scrollback(3);
       s.scroll({0, 2, 4, 2}, {0, 1, 4, 2}, {0, 1}, ' ');
     },
     "   ab\r\ncdefg\b\b\b   "},
};

INSTANTIATE_TEST_SUITE_P(Screen, Encoder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A window that lost rows below the cursor: the terminal moved its lines up,
// and the copy and the cursor move with them.
TEST(EncoderResize, LinesMoveUpWithTheCursorAndRedrawFromTheCopy) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 3, Mode::kCursorAddressing);
  write(screen, "abcde", 0, 1);
  write(screen, "fg", 0, 2);
  screen.set_cursor({2, 2});
  screen.resize(3, 2, 1);
  device::ScreenInfo info = screen.info();
  EXPECT_EQ(info.window.right, 2);
  EXPECT_EQ(info.window.bottom, 1);
  EXPECT_EQ(info.cursor.column, 2);
  EXPECT_EQ(info.cursor.row, 1);
  out.clear();
  // The copy moved up one row and lost its right columns: moving row 0 down
  // redraws both rows from it.
  screen.scroll({0, 0, 2, 0}, {0, 0, 2, 1}, {0, 1}, ' ');
  EXPECT_EQ(out, "\x1b[1;1H   \x1b[2;1Habc");
}

TEST(EncoderResize, FoundCursorIsKeptInsideTheWindow) {
  std::string out;
  ScreenEncoder screen(out, utf8());
  screen.open(5, 3, Mode::kCursorAddressing);
  for (auto [column, row, expected_column, expected_row] :
       {std::tuple{9, 9, 4, 2}, {-3, 1, 0, 1}, {2, -1, 2, 0}, {4, 2, 4, 2}}) {
    screen.cursor_found_at(column, row);
    EXPECT_EQ(screen.info().cursor.column, expected_column);
    EXPECT_EQ(screen.info().cursor.row, expected_row);
  }
  // One row, one column: everything lands in the only cell.
  screen.resize(1, 1, 0);
  write(screen, "xy", 0, 0);
  EXPECT_EQ(screen.info().cursor.column, 0);
  EXPECT_EQ(screen.info().cursor.row, 0);
}

}  // namespace
}  // namespace terminal
