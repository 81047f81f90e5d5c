// The key layer and the line reader over the in-memory device: scripted key
// records in, the line in the channel and the echo in the cells out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/runtime_error.h"
#include "console/screen_fixture.h"

namespace console {

using namespace device;
namespace {

using Rows = std::vector<std::string>;

// Each test starts on a cleared window with a one-cell prompt, so the echo begins in column 2. The
// window is ten cells wide: nine typed bytes fill row 1 and the tenth goes to row 2.
class LineRead : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    CLRSCR();
    write(">");
  }

  // One line read; the typed bytes without the line end.
  std::string read_line() {
    EXPECT_EQ(LINEREAD(standard_input), 0);
    EXPECT_EQ(standard_input.pos, 0);
    const int32_t n = standard_input.end;
    EXPECT_GE(n, 2);
    EXPECT_EQ(standard_input.buffer[n - 2], 13);
    EXPECT_EQ(standard_input.buffer[n - 1], 10);
    // The length comes from the channel and not from a search for a line end, because a typed line
    // may itself hold a 10, as in "a\nb".
    return std::string(reinterpret_cast<const char*>(standard_input.buffer),
                       static_cast<size_t>(n - 2));
  }

  // Inside the tests this member hides the free enter(MemoryDevice&). The scripts in the table
  // have no fixture and use the free one.
  void enter() { device_.enter(); }
};

// A script of keys, the line it gives and the window rows after it (the
// prompt ">" stands in the first row).
struct EditCase {
  const char* name;
  // A plain function pointer, so a script must be a lambda without captures. It gets the device as
  // an argument because the table exists before any fixture does.
  void (*script)(MemoryDevice&);
  std::string line;
  // Entry k is window row k + 1. The last entry is the empty row that Enter's echo moves to, so
  // the number of entries is also the cursor row expected after the read.
  Rows rows;
};

void type(MemoryDevice& d, const char* text) { d.type_text(text); }
void enter(MemoryDevice& d) { d.enter(); }

const EditCase kEditCases[] = {
    {"Enter alone", [](MemoryDevice& d) { enter(d); }, "", {">", ""}},
    {"overtype after Left Left",
     [](MemoryDevice& d) {
       type(d, "123");
       d.press_extended(kScanLeft);
       d.press_extended(kScanLeft);
       // Typing replaces the byte under the cursor and inserts nothing: two Lefts from the end of
       // "123" reach the 2, and the 9 takes its place.
       type(d, "9");
       enter(d);
     },
     "193",
     {">193", ""}},
    {"overtype after Home",
     [](MemoryDevice& d) {
       type(d, "123");
       d.press_extended(kScanHome);
       type(d, "9");
       enter(d);
     },
     "923",
     {">923", ""}},
    {"Escape erases the whole line from anywhere",
     [](MemoryDevice& d) {
       type(d, "123");
       d.press_extended(kScanLeft);
       d.type(27);
       enter(d);
     },
     "",
     {">", ""}},
    {"Ctrl-Y acts as Escape",
     [](MemoryDevice& d) {
       type(d, "123");
       d.type(25);
       type(d, "4");
       enter(d);
     },
     "4",
     {">4", ""}},
    {"Backspace at the start does nothing",
     [](MemoryDevice& d) {
       d.type(8);
       type(d, "12");
       enter(d);
     },
     "12",
     {">12", ""}},
    {"Backspace after Left does nothing",
     [](MemoryDevice& d) {
       type(d, "12");
       d.press_extended(kScanLeft);
       // Backspace acts only when the cursor is at the end of the line. Here it stands on the 2,
       // so both bytes stay.
       d.type(8);
       enter(d);
     },
     "12",
     {">12", ""}},
    {"Backspace and Ctrl-S remove the last byte",
     [](MemoryDevice& d) {
       type(d, "123");
       // Byte 8 cuts "123" to "12" and byte 19 cuts that to "1", so the x is appended as the
       // second byte.
       d.type(8);
       d.type(19);
       type(d, "x");
       enter(d);
     },
     "1x",
     {">1x", ""}},
    {"Ctrl-Z does nothing",
     [](MemoryDevice& d) {
       type(d, "1");
       d.type(26);
       type(d, "2");
       enter(d);
     },
     "12",
     {">12", ""}},
    {"Right and End walk over the line",
     [](MemoryDevice& d) {
       type(d, "1234");
       d.press_extended(kScanHome);
       d.press_extended(kScanRight);
       // Home and Right leave the cursor on the 2, which the x replaces. End then goes behind the
       // 4, so the 5 is appended.
       type(d, "x");
       d.press_extended(kScanEnd);
       type(d, "5");
       d.press_extended(kScanRight);  // at the end: nothing
       enter(d);
     },
     "1x345",
     {">1x345", ""}},
    {"Enter takes the line up to its end, not the cursor",
     [](MemoryDevice& d) {
       type(d, "123");
       d.press_extended(kScanHome);
       enter(d);
     },
     "123",
     {">123", ""}},
    {"a tab is one cell",
     [](MemoryDevice& d) {
       type(d, "a\tb");
       enter(d);
     },
     "a\tb",
     {">a\tb", ""}},
    {"Ctrl with Home, Left, Right, End does nothing",
     [](MemoryDevice& d) {
       type(d, "123");
       // With Ctrl these keys give other codes, for example 119 in place of 71 for Home, and the
       // line reader has no action for those.
       for (uint8_t key : {kScanHome, kScanLeft, kScanRight, kScanEnd}) {
         d.press_extended(key, kLeftCtrl);
         d.press_extended(key, kRightCtrl | kEnhancedKey);
       }
       type(d, "4");
       enter(d);
     },
     "1234",
     {">1234", ""}},
    {"Shift with Home and Left acts",
     [](MemoryDevice& d) {
       type(d, "123");
       // Left puts the cursor on the 3, so x gives "12x"; Home then lets y replace the 1.
       d.press_extended(kScanLeft, kShift);
       type(d, "x");
       d.press_extended(kScanHome, kShift | kEnhancedKey);
       type(d, "y");
       enter(d);
     },
     "y2x",
     {">y2x", ""}},
    {"keypad Enter and keypad slash",
     [](MemoryDevice& d) {
       // This record carries the enhanced flag and a character at once. The character must win, or
       // the slash would arrive as an extended key and be lost.
       d.push({kKeyEvent, true, kVkDivide, kScanSlash, '/', kEnhancedKey});
       d.push(enter_key(kEnhancedKey));
     },
     "/",
     {">/", ""}},
    {"Alt 5 3 types a 5",
     [](MemoryDevice& d) {
       d.alt_code("53");
       enter(d);
     },
     "5",
     {">5", ""}},
    {"Alt 1 3 is Enter", [](MemoryDevice& d) { d.alt_code("13"); }, "", {">", ""}},
    {"Alt 2 5 6 gives code 0: nothing",
     [](MemoryDevice& d) {
       // The code is one byte, so 256 wraps to 0. That must not reach the line, nor be taken for
       // the 0 that announces an extended key, which would swallow the 7.
       d.alt_code("256");
       type(d, "7");
       enter(d);
     },
     "7",
     {">7", ""}},
    {"Alt 1 0 stores a 10 and the echo moves down",
     [](MemoryDevice& d) {
       type(d, "a");
       // The echo of a 10 goes down one row but keeps its column: the a stands in column 2, so the
       // b lands in column 3 of the next row.
       d.alt_code("10");
       type(d, "b");
       enter(d);
     },
     "a\nb",
     {">a", "  b", ""}},
    {"Alt 0 6 5 with the right Alt key",
     [](MemoryDevice& d) {
       d.push({kKeyEvent, true, kVkMenu, kScanAlt, 0, kRightAlt | kEnhancedKey});
       // The digits are known by scan code alone, as key code and character are 0 here. Insert,
       // Right and Center stand for 0, 6 and 5, and the release of Alt delivers 65, an A.
       for (uint8_t scan : {kScanInsert, kScanRight, kScanCenter})
         d.push({kKeyEvent, true, 0, scan, 0, kRightAlt});
       d.push({kKeyEvent, false, kVkMenu, kScanAlt, 0, kEnhancedKey});
       enter(d);
     },
     "A",
     {">A", ""}},
    {"Alt with a letter, Shift-Tab and a function key do nothing",
     [](MemoryDevice& d) {
       type(d, "a");
       // The record holds the character x, yet Alt alone makes it no character. Compare the next
       // case, where Alt together with Ctrl keeps the @.
       d.type('x', kLeftAlt, 45);
       d.type(9, kShift, kScanTab);
       d.press_extended(59);
       d.press_extended(60, kLeftAlt);
       type(d, "b");
       enter(d);
     },
     "ab",
     {">ab", ""}},
    {"AltGr characters are characters",
     [](MemoryDevice& d) {
       d.type('@', kRightAlt | kLeftCtrl, 16);
       enter(d);
     },
     "@",
     {">@", ""}},
    {"modifier keys, key-ups and other events are dropped",
     [](MemoryDevice& d) {
       for (uint16_t vk : {kVkShift, kVkControl, kVkMenu, kVkCapital, kVkNumLock, kVkScroll})
         d.push({kKeyEvent, true, vk, 0, 0, 0});
       d.push({kKeyEvent, false, 0x41, 30, 'z', 0});
       for (uint16_t event : {2, 4, 8, 16}) d.push_event(event);
       type(d, "q");
       enter(d);
     },
     "q",
     {">q", ""}},
    {"a record with neither character nor scan code is no key",
     [](MemoryDevice& d) {
       d.push({kKeyEvent, true, 0xE7, 0, 0, 0});
       // K is 75, the code that Left gives after a 0. If the empty record passed as a 0, this K
       // would be read as a Left. As it is dropped, K is stored, the real Left goes back onto it
       // and M replaces it.
       type(d, "K");
       d.push({kKeyEvent, true, 0xE7, 0, 0, 0});
       d.press_extended(kScanLeft);
       type(d, "M");
       enter(d);
     },
     "M",
     {">M", ""}},
};

TEST_F(LineRead, EditingKeys) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once and calls TearDown once more at the end. Closing
    // and reopening here keeps the calls paired and gives each case a fresh screen.
    TearDown();
    SetUp();
    c.script(device_);
    EXPECT_EQ(read_line(), c.line);
    for (size_t k = 0; k < c.rows.size(); ++k)
      EXPECT_EQ(window_row(static_cast<int>(k) + 1), padded(c.rows[k])) << "row " << k + 1;
    // The cursor rests at the start of the row after the echo's line end.
    EXPECT_EQ(cursor(), std::make_pair(1, static_cast<int>(c.rows.size())));
    EXPECT_TRUE(outside_unchanged());
  }
}

TEST_F(LineRead, EchoStartsAtTheCursorAndTheCursorFollowsEveryKey) {
  type(device_, "ab");
  enter();
  // Taken after the set-up and just before the read, so only the placements made by the read are
  // counted.
  const uint32_t sets = device_.cursor_sets;
  read_line();
  // Before each of the three key waits, and once at the end.
  EXPECT_EQ(device_.cursor_sets - sets, 4u);
  EXPECT_EQ(window_row(1), padded(">ab"));
}

TEST_F(LineRead, LimitOf254TypedBytes) {
  std::string typed;
  for (int k = 0; k < 254; ++k) typed.push_back(static_cast<char>('a' + k % 26));
  device_.type_text(typed);
  device_.type_text("X");   // the 255th: dropped, no echo
  device_.type(8);          // removes the 254th
  device_.type_text("YZ");  // Y becomes the 254th, Z is dropped
  enter();
  EXPECT_EQ(read_line(), typed.substr(0, 253) + "Y");
  // The 254 typed bytes plus 13 and 10: the limit leaves room for the line end within 256 bytes.
  EXPECT_EQ(standard_input.end, 256);
  // 1 prompt cell + 254 echoed cells from the window's top-left: the last
  // row holds cells 250..254, i.e. ">" + 254 bytes end in column 5.
  EXPECT_EQ(window_row(kHeight - 1), padded(typed.substr(249, 4) + "Y"));
  EXPECT_TRUE(outside_unchanged());
}

TEST_F(LineRead, LimitDropsWithoutEcho) {
  device_.type_text(std::string(254, '1'));
  // The accepted bytes are all 1s, so a 2 in any window row would show that the dropped byte was
  // echoed.
  device_.type_text("2");
  enter();
  EXPECT_EQ(read_line(), std::string(254, '1'));
  for (int row = 1; row <= kHeight; ++row)
    EXPECT_EQ(window_row(row).find('2'), std::string::npos) << row;
}

TEST_F(LineRead, EchoWrappedOntoAFurtherRowNeverMovesAboveIt) {
  type(device_, "123456789012");  // ">" + 12: the echo wraps onto row 2
  // The position in the line goes from 12 to 7, but the echo, in column 4 of row 2, can go back
  // only three cells. From here on the two no longer match.
  for (int k = 0; k < 5; ++k) device_.press_extended(kScanLeft);
  device_.type(8);  // not at the end: nothing
  device_.press_extended(kScanHome);
  type(device_, "Z");
  enter();
  EXPECT_EQ(read_line(), "Z23456789012");
  // Home went back 12 bytes but the echo only to the row's left column, so
  // the Z lands there.
  EXPECT_EQ(window_row(1), ">123456789");
  EXPECT_EQ(window_row(2), padded("Z12"));
}

TEST_F(LineRead, BackspaceOnAWrappedEchoStopsAtTheRowsLeftColumn) {
  type(device_, "1234567890abc");  // row 2 holds "0abc"
  // The six bytes removed are c, b, a, 0, 9 and 8. The first four clear row 2; the last two
  // shorten the line, but their cells on row 1 stay as they were.
  for (int k = 0; k < 6; ++k) device_.type(8);
  enter();
  EXPECT_EQ(read_line(), "1234567");
  EXPECT_EQ(window_row(1), ">123456789");
  EXPECT_EQ(window_row(2), padded(""));
}

TEST_F(LineRead, AnAltCodeEntryLastsAcrossTwoReads) {
  // Right Alt held: keypad 6, Enter, keypad 5, release. The first read ends
  // at Enter; the second gets 65 when Alt is released.
  device_.push({kKeyEvent, true, kVkMenu, kScanAlt, 0, kRightAlt | kEnhancedKey});
  device_.push({kKeyEvent, true, 0, kScanRight, 0, kRightAlt});
  device_.push(enter_key(kRightAlt));
  device_.push({kKeyEvent, true, 0, kScanCenter, 0, kRightAlt});
  device_.push({kKeyEvent, false, kVkMenu, kScanAlt, 0, kEnhancedKey});
  device_.push(enter_key());
  EXPECT_EQ(read_line(), "");
  // The half-entered code lives in globals and not in LINEREAD, so it outlasts the first read. The
  // 5 then makes 6 * 10 + 5 = 65, and releasing Alt resets both globals.
  EXPECT_TRUE(DOINGNUMCHARS);
  EXPECT_EQ(DOINGNUMCODE, 6);
  EXPECT_EQ(read_line(), "A");
  EXPECT_FALSE(DOINGNUMCHARS);
  EXPECT_EQ(DOINGNUMCODE, 0);
}

TEST_F(LineRead, KeysTypedAheadWaitForTheNextRead) {
  type(device_, "1");
  enter();
  type(device_, "2");
  enter();
  EXPECT_EQ(read_line(), "1");
  // Keys typed ahead are echoed only by the read that takes them, so the 2 appears in row 2, where
  // the first read left the cursor, without a prompt.
  EXPECT_EQ(read_line(), "2");
  EXPECT_EQ(window_rows(),
            (Rows{padded(">1"), padded("2"), blank_row(), blank_row(), blank_row()}));
}

// --- the key layer ---------------------------------------------------------

class KeyLayer : public ScreenFixture {};

TEST_F(KeyLayer, ExtendedKeyGivesZeroThenItsCodeWithoutAnotherRecord) {
  device_.push({kKeyEvent, true, 0x25, kScanLeft, 0, kEnhancedKey});
  EXPECT_EQ(READKEY(), 0);
  EXPECT_EQ(SCANCODE, kScanLeft);
  EXPECT_EQ(device_.input_left(), 0u);
  // The input is empty by now; the pending code in SCANCODE alone counts as a key. The next
  // READKEY returns it and clears it, so it is delivered just once.
  EXPECT_TRUE(KEYPRESSED());
  EXPECT_EQ(READKEY(), kScanLeft);
  EXPECT_EQ(SCANCODE, 0);
  EXPECT_EQ(device_.pauses, 0u);  // every key was found without a pause
}

TEST_F(KeyLayer, KeypressedDoesNotWaitAndDropsNonKeys) {
  EXPECT_FALSE(KEYPRESSED());
  device_.push_event(2);
  device_.push({kKeyEvent, false, 0x41, 30, 'a', 0});
  EXPECT_FALSE(KEYPRESSED());
  // Polling takes the records that are no keys out of the queue, so they cannot hide a later key.
  EXPECT_EQ(device_.input_left(), 0u);
  EXPECT_EQ(device_.pauses, 0u);
}

// A device on which a key arrives only after some pauses.
class LateKeyDevice : public MemoryDevice {
 public:
  using MemoryDevice::MemoryDevice;
  bool pause() override {
    ++pauses;
    // The key arrives during the third pause: three polls find nothing and the one after that
    // pause returns the x.
    if (pauses == 3) type('x');
    return true;
  }
};

TEST_F(KeyLayer, ReadkeyPausesBeforeEachFurtherPoll) {
  LateKeyDevice late(kColumns, kRows, kWindow, kStartAttribute);
  device::install(&late);
  EXPECT_EQ(READKEY(), 'x');
  EXPECT_EQ(late.pauses, 3u);
}

TEST_F(KeyLayer, RemapscancodeTable) {
  struct Row {
    uint8_t scan_code;
    uint8_t control_keys;
    uint8_t expected;
  };
  const Row rows[] = {
      // no modifier, Shift, Ctrl, Alt
      {28, 0, 28},
      {28, kShift, 28},
      {28, kLeftCtrl, 28},
      {28, kLeftAlt, 166},
      {53, 0, 53},
      {53, kShift, 53},
      {53, kRightCtrl, 149},
      {53, kRightAlt, 164},
      {71, 0, 71},
      {71, kShift, 71},
      {71, kLeftCtrl, 119},
      {75, 0, 75},
      {75, kShift, 75},
      {75, kLeftCtrl, 115},
      {77, 0, 77},
      {77, kShift, 77},
      {77, kRightCtrl, 116},
      {79, 0, 79},
      {79, kShift, 79},
      {79, kLeftCtrl, 117},
      // Alt before Ctrl before Shift.
      {53, kLeftAlt | kLeftCtrl | kShift, 164},
      {53, kLeftCtrl | kShift, 149},
      {59, kLeftCtrl | kShift, 94},
      {59, kShift, 84},
      // A key that no rule names keeps its scan code.
      {30, kLeftCtrl, 30},
      {30, kLeftAlt, 30},
      {1, kShift, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(REMAPSCANCODE(r.scan_code, r.control_keys, 0), r.expected)
        << int{r.scan_code} << " state " << int{r.control_keys};
}

// No other key, with any modifiers, turns into one of the editor's keys.
TEST_F(KeyLayer, RemapscancodeNeverMakesAnEditorKeyOfAnotherKey) {
  const uint8_t editor[] = {28, 53, 71, 75, 77, 79};
  for (int scan = 0; scan < 256; ++scan) {
    bool is_editor = false;
    for (uint8_t key : editor) is_editor |= key == scan;
    // The editor's own keys are left out because they may keep their code, as the table test
    // shows. The other 250 scan codes are tried with all 256 modifier bytes, since a match would
    // make the line reader edit on a foreign key.
    if (is_editor) continue;
    for (int state = 0; state < 256; ++state) {
      uint8_t code = REMAPSCANCODE(static_cast<uint8_t>(scan), static_cast<uint8_t>(state), 0);
      for (uint8_t key : editor) ASSERT_NE(code, key) << "scan " << scan << " state " << state;
    }
  }
}

// --- input that can never arrive ---------------------------------------------

struct Unwound {
  int32_t code;
};
// Installed in place of the process exit: throwing carries the exit code back to the test, which
// would otherwise end along with the run.
void unwind(int32_t code) { throw Unwound{code}; }

void read_one_line() { LINEREAD(standard_input); }

// Reads one line as a whole run, and returns the run's exit code.
int32_t run_one_line_read() {
  set_process_exit(unwind);
  // Stays -1 if the run comes back without asking for an exit, so that case cannot be mistaken for
  // a real exit code.
  int32_t code = -1;
  try {
    run_program(read_one_line);
  } catch (const Unwound& unwound) {
    code = unwound.code;
  }
  // The hook is global. Left in place, it would throw in later tests, where nothing catches
  // Unwound.
  set_process_exit(nullptr);
  return code;
}

TEST_F(LineRead, InputThatEndsRaisesError100) {
  type(device_, "12");  // no Enter: the script runs out mid-line
  EXPECT_EQ(run_one_line_read(), 100);
  EXPECT_EQ(error_number, kInputEnded);
  EXPECT_NE(error_address, nullptr);
  EXPECT_EQ(window_row(1), padded(">12"));
}

TEST_F(LineRead, AbsentDeviceRaisesError100) {
  AbsentDevice absent;
  start_run_on(absent);
  EXPECT_EQ(run_one_line_read(), 100);
}

// --- property: random key records ------------------------------------------

// Appends one random piece of typing to the script.
void random_piece(MemoryDevice& d, std::mt19937& random) {
  // Gives 0 to n - 1. The plain remainder makes a seed give the same numbers with every standard
  // library, which the standard distributions do not promise.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  static const uint32_t kStates[] = {0,
                                     kLeftAlt,
                                     kRightAlt,
                                     kLeftCtrl,
                                     kRightCtrl,
                                     kShift,
                                     kEnhancedKey,
                                     kShift | kEnhancedKey,
                                     kLeftCtrl | kEnhancedKey,
                                     kRightAlt | kLeftCtrl};
  // Two keys in three carry no modifier, so that enough of them act on the line.
  auto state = [&] { return pick(3) == 0 ? kStates[pick(10)] : 0u; };
  switch (pick(8)) {
    case 0:
    case 1:
    case 2: {  // a character, editor keys among them
      static const uint8_t kEditorBytes[] = {8, 9, 10, 13, 19, 25, 26, 27};
      uint8_t c = pick(4) == 0 ? kEditorBytes[pick(8)] : static_cast<uint8_t>(1 + pick(255));
      if (c == 13 && pick(8) != 0) c = 'e';  // keep most lines long
      d.type(c, state(), static_cast<uint16_t>(pick(90)));
      // Now and then a long run of plain characters, to reach the limit.
      if (pick(16) == 0)
        for (int k = 20 + pick(120); k > 0; --k) d.type(static_cast<uint8_t>(32 + pick(95)));
      break;
    }
    case 3:
    case 4: {  // an extended key
      static const uint8_t kEditorKeys[] = {53, 71, 75, 77, 79, 71, 75, 28};
      uint8_t scan = pick(3) == 0 ? static_cast<uint8_t>(pick(256)) : kEditorKeys[pick(8)];
      // As with the 13 above, most Enters are turned into something else, here Left, so that lines
      // grow long enough to wrap and reach the limit.
      if (scan == 28 && pick(4) != 0) scan = 75;
      d.press_extended(scan, state());
      break;
    }
    case 5: {  // an Alt code entry
      std::string digits;
      // One to three digits, so codes above 255 come up too and have to wrap.
      for (int k = 1 + pick(3); k > 0; --k) digits.push_back(static_cast<char>('0' + pick(10)));
      d.alt_code(digits);
      break;
    }
    case 6: {  // a lone key-up or a modifier
      static const uint16_t kKeys[] = {kVkShift,   kVkControl, kVkMenu, kVkCapital,
                                       kVkNumLock, kVkScroll,  0x41};
      d.push({kKeyEvent, pick(2) == 0, kKeys[pick(7)], static_cast<uint16_t>(pick(90)),
              static_cast<uint8_t>(pick(256)), state()});
      break;
    }
    default:
      // Gives 2, 4, 8 or 16, the event types that the editing cases also push as no keys.
      d.push_event(static_cast<uint16_t>(2 << pick(4)));
      break;
  }
}

TEST_F(LineRead, RandomRecordSequencesKeepTheLineInvariants) {
  std::mt19937 random(20240611);
  for (int sequence = 0; sequence < 1500; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    TearDown();
    SetUp();
    // Starting anywhere in the window lets the echo wrap and scroll from every row and column.
    put_cursor(1 + static_cast<int>(random() % kWidth), 1 + static_cast<int>(random() % kHeight));
    const int pieces = static_cast<int>(random() % 400);
    for (int k = 0; k < pieces; ++k) random_piece(device_, random);
    // It ends the last line, since a read that runs out of input raises error 100. A key-up after
    // it would stay in the queue and make the loop below start one more read that has no Enter.
    device_.push(enter_key());  // the final Enter, down only

    // Enters inside the random pieces end lines early, so one sequence usually takes several
    // reads, and the invariants must hold after each.
    while (device_.input_left() > 0) {
      ASSERT_EQ(LINEREAD(standard_input), 0);
      const TextChannel& in = standard_input;
      ASSERT_EQ(in.pos, 0);
      ASSERT_GE(in.end, 2);
      ASSERT_LE(in.end, 256);
      ASSERT_EQ(in.buffer[in.end - 2], 13);
      ASSERT_EQ(in.buffer[in.end - 1], 10);
      for (int32_t k = 0; k < in.end - 2; ++k) {
        const uint8_t b = in.buffer[k];
        // These are the bytes the editor acts on or drops. 9 and 10 are missing from the list
        // because both may be stored in a line.
        ASSERT_TRUE(b != 0 && b != 8 && b != 13 && b != 19 && b != 25 && b != 26 && b != 27)
            << "byte " << int{b} << " at " << k;
      }
      const CellPosition at = device_.cursor();
      ASSERT_TRUE(device_.inside_window(at.column, at.row));
      // The cursor is held twice, in the device and in these globals, and both must stay inside
      // the window.
      ASSERT_GE(CURRX, WINDMINX);
      ASSERT_LE(CURRX, WINDMAXX);
      ASSERT_GE(CURRY, WINDMINY);
      ASSERT_LE(CURRY, WINDMAXY);
    }
    ASSERT_TRUE(outside_unchanged());
  }
}

}  // namespace
}  // namespace console
