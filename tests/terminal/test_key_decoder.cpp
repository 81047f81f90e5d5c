#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/code_page_866.h"
#include "terminal/key_decoder.h"

namespace terminal {

using namespace device;
using namespace base;
namespace {

// What the key layer looks at in a record.
struct Key {
  uint16_t scan_code;
  uint8_t character;
  uint32_t control_keys;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Key& key) {
  return os << "{scan " << key.scan_code << ", char " << int(key.character) << ", keys "
            << key.control_keys << "}";
}

constexpr uint32_t E = kEnhancedKey;
constexpr Key kLeft{kScanLeft, 0, E};
constexpr Key kRight{kScanRight, 0, E};
constexpr Key kHome{kScanHome, 0, E};
constexpr Key kEnd{kScanEnd, 0, E};
constexpr Key kEnter{kScanEnter, 13, 0};
constexpr Key kBackspace{14, 8, 0};
constexpr Key kEscape{1, 27, 0};
constexpr Key with(Key key, uint32_t control_keys) {
  key.control_keys |= control_keys;
  return key;
}
constexpr Key character(uint8_t c) { return Key{0, c, 0}; }

// Feeds the bytes in pieces at the given cut points, all within the timer,
// then lets the timer run out.
std::vector<Key> decode(KeyDecoder& decoder, std::string_view bytes, std::vector<size_t> cuts = {},
                        int64_t start_ms = 0, bool let_expire = true) {
  std::vector<Key> keys;
  InputRecord records[kMaxRecordsPerStep];
  const auto take = [&](int count) {
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].event_type, kKeyEvent);
      EXPECT_TRUE(records[i].key_down);
      keys.push_back({records[i].scan_code, records[i].character, records[i].control_keys});
    }
  };
  int64_t now = start_ms;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (size_t cut : cuts) {
      if (cut == i) now += 10;  // a later read, well inside the timer
    }
    take(decoder.feed(static_cast<uint8_t>(bytes[i]), now, records));
  }
  if (let_expire) take(decoder.expire(now + kSequenceTimeoutMs, records));
  return keys;
}

std::vector<Key> decode(std::string_view bytes, std::vector<size_t> cuts = {}) {
  KeyDecoder decoder;
  return decode(decoder, bytes, cuts);
}

struct SequenceRow {
  const char* family;
  std::string bytes;
  Key key;
};

const SequenceRow kEditingKeys[] = {
    // xterm, VTE, tmux with xterm keys: normal cursor mode
    {"xterm", "\x1b[D", kLeft},
    {"xterm", "\x1b[C", kRight},
    {"xterm", "\x1b[H", kHome},
    {"xterm", "\x1b[F", kEnd},
    // application cursor mode
    {"xterm app", "\x1bOD", kLeft},
    {"xterm app", "\x1bOC", kRight},
    {"xterm app", "\x1bOH", kHome},
    {"xterm app", "\x1bOF", kEnd},
    // modified forms
    {"xterm", "\x1b[1;2D", with(kLeft, kShift)},
    {"xterm", "\x1b[1;5C", with(kRight, kLeftCtrl)},
    {"xterm", "\x1b[1;3H", with(kHome, kLeftAlt)},
    {"xterm", "\x1b[1;7F", with(kEnd, kLeftAlt | kLeftCtrl)},
    {"xterm", "\x1b[1;9D", kLeft},  // Meta alone has no counterpart
    {"old xterm", "\x1bO5D", with(kLeft, kLeftCtrl)},
    {"xterm app", "\x1bO1;2H", with(kHome, kShift)},
    // Linux console, screen, tmux
    {"linux", "\x1b[1~", kHome},
    {"linux", "\x1b[4~", kEnd},
    {"tmux", "\x1b[1;5~", with(kHome, kLeftCtrl)},
    {"tmux", "\x1b[4;2~", with(kEnd, kShift)},
    // rxvt / urxvt
    {"rxvt", "\x1b[7~", kHome},
    {"rxvt", "\x1b[8~", kEnd},
    {"rxvt", "\x1b[7^", with(kHome, kLeftCtrl)},
    {"rxvt", "\x1b[8$", with(kEnd, kShift)},
    {"rxvt", "\x1b[7@", with(kHome, kLeftCtrl | kShift)},
    {"rxvt", "\x1b[d", with(kLeft, kShift)},
    {"rxvt", "\x1b[c", with(kRight, kShift)},
    {"rxvt", "\x1bOd", with(kLeft, kLeftCtrl)},
    {"rxvt", "\x1bOc", with(kRight, kLeftCtrl)},
    {"rxvt", "\x1b\x1b[D", with(kLeft, kLeftAlt)},
    {"rxvt", "\x1b\x1b[7~", with(kHome, kLeftAlt)},
    // keypad in application keypad mode
    {"keypad", "\x1bOM", Key{kScanEnter, 13, E}},
    {"keypad", "\x1bOo", Key{kScanSlash, '/', E}},
    {"keypad", "\x1bO5o", Key{kScanSlash, '/', E | kLeftCtrl}},
    {"keypad", "\x1bOq", character('1')},
    {"keypad", "\x1bOn", character('.')},
    {"keypad", "\x1bOm", character('-')},
    // Shift-Tab: a Tab with Shift, which the key layer turns into code 15
    {"xterm", "\x1b[Z", Key{15, 9, kShift}},
};

TEST(KeyDecoder, EditingKeysOfEveryTerminalFamily) {
  for (const SequenceRow& row : kEditingKeys) {
    SCOPED_TRACE(std::string(row.family) + " " + row.bytes.substr(1));
    EXPECT_EQ(decode(row.bytes), std::vector<Key>{row.key});
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillParse) {
  for (const SequenceRow& row : kEditingKeys) {
    for (size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(row.bytes.substr(1) + " cut at " + std::to_string(cut));
      // Nothing is emitted before the sequence is complete, even with the
      // timer checked between the reads.
      KeyDecoder decoder;
      EXPECT_TRUE(decode(decoder, row.bytes.substr(0, cut), {}, 0, false).empty());
      InputRecord records[kMaxRecordsPerStep];
      EXPECT_EQ(decoder.expire(kSequenceTimeoutMs - 1, records), 0);
      EXPECT_EQ(decode(decoder, row.bytes.substr(cut), {}, kSequenceTimeoutMs - 1),
                std::vector<Key>{row.key});
    }
  }
}

TEST(KeyDecoder, LoneEscapeOnlyWhenTheTimerRunsOut) {
  KeyDecoder decoder;
  InputRecord records[kMaxRecordsPerStep];
  EXPECT_EQ(decoder.feed(27, 1000, records), 0);
  EXPECT_TRUE(decoder.mid_sequence());
  EXPECT_EQ(decoder.deadline(), 1000 + kSequenceTimeoutMs);
  EXPECT_EQ(decoder.expire(1000 + kSequenceTimeoutMs - 1, records), 0);
  ASSERT_EQ(decoder.expire(1000 + kSequenceTimeoutMs, records), 1);
  EXPECT_EQ(records[0].character, 27);
  EXPECT_FALSE(decoder.mid_sequence());
  EXPECT_EQ(decoder.expire(5000, records), 0);

  // The timer restarts at every byte: a slow sequence still parses.
  KeyDecoder slow;
  int64_t now = 0;
  for (char c : std::string_view("\x1b[1;5D")) {
    EXPECT_EQ(slow.expire(now, records), 0);
    int count = slow.feed(static_cast<uint8_t>(c), now, records);
    if (c == 'D') {
      ASSERT_EQ(count, 1);
      EXPECT_EQ(records[0].scan_code, kScanLeft);
    } else {
      EXPECT_EQ(count, 0);
    }
    now += kSequenceTimeoutMs - 1;
  }
}

TEST(KeyDecoder, EscapeFollowedByKeysAfterTheTimerIsEscapeThenTheKeys) {
  KeyDecoder decoder;
  InputRecord records[kMaxRecordsPerStep];
  EXPECT_EQ(decoder.feed(27, 0, records), 0);
  // The next byte arrives late, before anyone checked the timer.
  ASSERT_EQ(decoder.feed('[', 200, records), 2);
  EXPECT_EQ(records[0].character, 27);
  EXPECT_EQ(records[1].character, '[');
  EXPECT_EQ(decode(decoder, "D", {}, 200), std::vector<Key>{character('D')});
  // The same bytes already whole in one read make the key.
  EXPECT_EQ(decode("\x1b[D"), std::vector<Key>{kLeft});
}

TEST(KeyDecoder, EscapeCombinations) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } rows[] = {
      {"\x1b", {kEscape}},
      {"\x1b\x1b", {kEscape, kEscape}},
      {"\x1b\r", {kEscape, kEnter}},        // Escape, then Enter
      {"\x1b\x1bx", {kEscape}},             // Escape, then Alt-x
      {"\x1bx1", {character('1')}},         // Alt-x types nothing
      {"\x1b\x7f", {}},                     // Alt-Backspace
      {"\x1b\xd0\x96z", {character('z')}},  // Alt with a Cyrillic letter
      {"\x1b[1;5\x1b[D", {kLeft}},          // ESC breaks off a sequence
      {"\x1b[1;5\r", {kEnter}},             // so does a control key
      {"\x1b[", {}},                        // a truncated sequence
      {"\x1bO", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes.substr(1));
    EXPECT_EQ(decode(row.bytes), row.keys);
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const std::string unknown[] = {
      "\x1b[A",        "\x1b[B",        "\x1b[1;5A",
      "\x1b[3~",       "\x1b[15;2~",    "\x1b[[A",
      "\x1b[[E",       "\x1b[<0;12;5M", "\x1b[?1;2c",
      "\x1b[27;5;13~", "\x1b[200~",     "\x1b[97;5u",
      "\x1b[I",        "\x1b[2 q",      "\x1b[1;2;3D",
      "\x1b[9~",       "\x1bO3w",       "\x1b[" + std::string(40, '1') + "D",
  };
  for (const std::string& sequence : unknown) {
    SCOPED_TRACE(sequence.substr(1));
    EXPECT_EQ(decode("a" + sequence + "b"), (std::vector<Key>{character('a'), character('b')}));
  }
}

TEST(KeyDecoder, ControlBytesAndLineEnds) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } rows[] = {
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {"\r\n", {kEnter}},
      {"\r\r", {kEnter, kEnter}},
      {"\n\n", {kEnter, kEnter}},
      {"\r\n\r\n", {kEnter, kEnter}},
      {"\x7f", {kBackspace}},
      {"\x08", {kBackspace}},
      {"\x13\x19\x1a", {character(19), character(25), character(26)}},  // Ctrl-S, Ctrl-Y, Ctrl-Z
      {"\x0f\x16", {character(15), character(22)}},                     // Ctrl-O, Ctrl-V
      {"\t", {Key{15, 9, 0}}},
      {std::string("a\0b", 3), {character('a'), character('b')}},  // NUL types nothing
      {"1.5e-3",
       {character('1'), character('.'), character('5'), character('e'), character('-'),
        character('3')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    EXPECT_EQ(decode(row.bytes), row.keys);
  }
}

TEST(KeyDecoder, Utf8CyrillicTypesItsCodePageByte) {
  const struct {
    std::string utf8;
    std::vector<uint8_t> typed;
  } rows[] = {
      {"Ввод", {0x82, 0xA2, 0xAE, 0xA4}},
      {"Хх", {0x95, 0xE5}},
      {"Ёё№", {0xF0, 0xF1, 0xFC}},
      {"яЯ", {0xEF, 0x9F}},
      {"░╬■", {0xB0, 0xCE, 0xFE}},
      {"☺⌂", {0x01, 0x7F}},  // the glyph types the byte that shows as it
      // Characters the code page lacks type nothing; their neighbours survive.
      {"a€b", {'a', 'b'}},
      {"中1😀2", {'1', '2'}},
      {"é", {}},
      // Broken UTF-8: stray continuation, truncated lead, overlong forms.
      {"\x80x", {'x'}},
      {"\xd0x", {'x'}},
      {"\xc1\x81y", {'y'}},
      {"\xe0\x90\x90z", {'z'}},
      {"\xff\xfe", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.utf8);
    std::vector<Key> expected;
    for (uint8_t byte : row.typed) expected.push_back(character(byte));
    EXPECT_EQ(decode(row.utf8), expected);
    // A character split between two reads is the same character.
    for (size_t cut = 1; cut < row.utf8.size(); ++cut) {
      EXPECT_EQ(decode(row.utf8, {cut}), expected) << "cut at " << cut;
    }
  }
}

TEST(KeyDecoder, TruncatedUtf8TypesNothingAfterTheTimer) {
  KeyDecoder decoder;
  EXPECT_TRUE(decode(decoder, "\xd0", {}, 0, false).empty());
  EXPECT_TRUE(decoder.mid_sequence());
  InputRecord records[kMaxRecordsPerStep];
  EXPECT_EQ(decoder.expire(kSequenceTimeoutMs, records), 0);
  EXPECT_FALSE(decoder.mid_sequence());
}

TEST(KeyDecoder, FinishResolvesWhatIsPending) {
  KeyDecoder decoder;
  InputRecord records[kMaxRecordsPerStep];
  decoder.feed(27, 0, records);
  ASSERT_EQ(decoder.finish(records), 1);
  EXPECT_EQ(records[0].character, 27);
  decoder.feed(27, 0, records);
  decoder.feed('[', 0, records);
  EXPECT_EQ(decoder.finish(records), 0);
  EXPECT_FALSE(decoder.mid_sequence());
}

// A LF that comes with the CR before it (the same read, or inside the
// sequence timer) is that Enter's; one typed later is an Enter of its own.
TEST(KeyDecoder, LineFeedJoinsOnlyTheCarriageReturnItComesWith) {
  const struct {
    const char* name;
    int64_t lf_after_ms;
    std::vector<Key> keys;
  } rows[] = {
      {"same read", 0, {kEnter}},
      {"inside the timer", kSequenceTimeoutMs, {kEnter}},
      {"typed later", kSequenceTimeoutMs + 1, {kEnter, kEnter}},
      {"much later", 60000, {kEnter, kEnter}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    std::vector<Key> keys = decode(decoder, "\r", {}, 1000, false);
    std::vector<Key> more = decode(decoder, "\n", {}, 1000 + row.lf_after_ms, false);
    keys.insert(keys.end(), more.begin(), more.end());
    EXPECT_EQ(keys, row.keys);
  }
}

// From a pipe or a file there is no Alt: ESC is the Escape key unless a whole
// key sequence follows it, however close the bytes come.
TEST(KeyDecoder, WithoutMetaPrefixEscapeBeforeAKeyIsTheEscapeKey) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } rows[] = {
      {"\x1b"
       "7",
       {kEscape, character('7')}},
      {"0\x1b"
       "7\r",
       {character('0'), kEscape, character('7'), kEnter}},
      {"\x1b\x1b", {kEscape, kEscape}},
      {"\x1b[D", {kLeft}},
      {"\x1bOH", {kHome}},
      {"\x1b\x1b[D", {kEscape, kLeft}},
      {"\x1b\xd0\x90", {kEscape, character(0x80)}},  // Escape, then А
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    KeyDecoder decoder;
    decoder.set_meta_prefix(false);
    EXPECT_EQ(decode(decoder, row.bytes), row.keys);
  }
  // The same bytes from a terminal: Alt with the key, which types nothing.
  EXPECT_EQ(decode("\x1b"
                   "7"),
            std::vector<Key>{});
}

// A cursor position report is no key: it types nothing, the keys around it
// keep their order, and the decoder hands over the position.
// The terminal's answer to a cursor position request is no key while one
// is awaited; at any other time the same bytes are the key xterm sends them
// for (F3 with modifiers), which the line reader ignores.
TEST(KeyDecoder, CursorReportIsAKeyUnlessOneIsAwaited) {
  KeyDecoder decoder;
  KeyDecoder::CursorReport report;
  EXPECT_EQ(decode(decoder, "a\x1b[12;1Rb"),
            (std::vector<Key>{character('a'), Key{kScanF3, 0, 0}, character('b')}));
  EXPECT_FALSE(decoder.take_cursor_report(report)) << "nothing awaited";
  EXPECT_EQ(decode(decoder, "\x1b[1;5R\x1bOR"),
            (std::vector<Key>{Key{kScanF3, 0, kLeftCtrl}, Key{kScanF3, 0, 0}}));

  decoder.expect_cursor_report(1000);
  EXPECT_EQ(decode(decoder, "a\x1b[12;34Rb", {3, 8}),
            (std::vector<Key>{character('a'), character('b')}));
  ASSERT_TRUE(decoder.take_cursor_report(report));
  EXPECT_EQ(report.row, 12);
  EXPECT_EQ(report.column, 34);
  EXPECT_FALSE(decoder.take_cursor_report(report)) << "taken once";
  // Not a report: one number, a zero, a private marker.
  for (const char* bytes : {"\x1b[5R", "\x1b[0;3R", "\x1b[?5;3R"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    decode(decoder, bytes);
    EXPECT_FALSE(decoder.take_cursor_report(report));
  }
  // An Escape typed just before the answer stays an Escape.
  EXPECT_EQ(decode(decoder, "\x1b\x1b[3;4R"), std::vector<Key>{kEscape});
  EXPECT_TRUE(decoder.take_cursor_report(report));
}

// While an answer is awaited, its bytes may come as slowly as a distant
// link sends them; the lone-Escape timer applies again once none is.
TEST(KeyDecoder, AnAwaitedAnswerIsReadWholeHoweverSlowlyItComes) {
  KeyDecoder decoder;
  decoder.expect_cursor_report(1000);
  InputRecord records[kMaxRecordsPerStep];
  int64_t now = 0;
  for (char byte : std::string("\x1b[3;6R")) {
    EXPECT_EQ(decoder.expire(now, records), 0);
    EXPECT_EQ(decoder.feed(uint8_t(byte), now, records), 0);
    now += 100;
  }
  KeyDecoder::CursorReport report;
  ASSERT_TRUE(decoder.take_cursor_report(report));
  EXPECT_EQ(report.row, 3);
  EXPECT_EQ(report.column, 6);
  decoder.expect_cursor_report(0);
  EXPECT_EQ(decoder.feed(27, now, records), 0);
  ASSERT_EQ(decoder.expire(now + kSequenceTimeoutMs, records), 1);
  EXPECT_EQ(records[0].character, 27);
}

// Bytes as they come: each piece in one read at its time (ms).
struct Piece {
  std::string bytes;
  int64_t at_ms;
};

// Feeds the pieces, checking the timers before each read as the key source
// does, then lets every timer run out.
std::vector<Key> decode_timed(KeyDecoder& decoder, const std::vector<Piece>& pieces) {
  std::vector<Key> keys;
  InputRecord records[kMaxRecordsPerStep];
  const auto take = [&](int count) {
    ASSERT_LE(count, kMaxRecordsPerStep);
    for (int i = 0; i < count; ++i)
      keys.push_back({records[i].scan_code, records[i].character, records[i].control_keys});
  };
  for (const Piece& piece : pieces) {
    take(decoder.expire(piece.at_ms, records));
    for (char byte : piece.bytes) take(decoder.feed(uint8_t(byte), piece.at_ms, records));
  }
  take(decoder.expire(1'000'000, records));
  return keys;
}

// While an answer is awaited, bytes that are no answer are the keys they
// are at any other time, with the same timers: a lone Escape followed later
// by a key is the Escape key, never Alt with that key.
TEST(KeyDecoder, WhileAnAnswerIsAwaitedWhatIsNoAnswerIsReadAsAtAnyOtherTime) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Key> keys;
  } cases[] = {
      {"Escape, a key later", {{"\x1b", 0}, {" ", 100}}, {kEscape, character(' ')}},
      {"Escape, Enter later", {{"\x1b", 0}, {"\r", 100}}, {kEscape, kEnter}},
      {"Escape and a key at once: Alt", {{"\x1bx", 0}}, {}},
      {"Escape, then Escape at once",
       {{"\x1b\x1b", 0}, {"1", 200}},
       {kEscape, kEscape, character('1')}},
      {"Escape, then a bracket later",
       {{"\x1b", 0}, {"[", 100}, {"D", 200}},
       {kEscape, character('['), character('D')}},
      {"Escape in one read, the bracket in the next", {{"\x1b", 0}, {"[", 10}, {"D", 20}}, {kLeft}},
      {"Left", {{"\x1b[D", 0}}, {kLeft}},
      {"Ctrl-Left", {{"\x1b[1;5D", 0}}, {with(kLeft, kLeftCtrl)}},
      {"Home as the Linux console sends it", {{"\x1b[1~", 0}}, {kHome}},
      {"Alt-Left as urxvt sends it", {{"\x1b\x1b[D", 0}}, {with(kLeft, kLeftAlt)}},
      {"F3 in application mode", {{"\x1bOR", 0}}, {Key{kScanF3, 0, 0}}},
      {"a sequence cut short, a key later", {{"\x1b[12", 0}, {"a", 100}}, {character('a')}},
      {"a sequence with another final byte", {{"\x1b[2;3~5", 0}}, {character('5')}},
      {"a number too long for an answer", {{"\x1b[1;123456R7", 0}}, {character('7')}},
      {"two Escapes, the second alone",
       {{"\x1b", 0}, {"\x1b", 100}, {"2", 200}},
       {kEscape, kEscape, character('2')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder none_awaited;
    EXPECT_EQ(decode_timed(none_awaited, c.pieces), c.keys);
    KeyDecoder awaiting;
    awaiting.expect_cursor_report(10'000);
    EXPECT_EQ(decode_timed(awaiting, c.pieces), c.keys);
    KeyDecoder::CursorReport report;
    EXPECT_FALSE(awaiting.take_cursor_report(report));
  }
}

// What may begin an answer waits for it until the wait ends, then is read
// as the keys it is: a lone Escape becomes the Escape key then, however long
// the wait.
TEST(KeyDecoder, TheBeginningOfAnAnswerWaitsUntilTheWaitEnds) {
  InputRecord records[kMaxRecordsPerStep];
  for (const char* bytes : {"\x1b", "\x1b[", "\x1b[4", "\x1b[4;"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    KeyDecoder decoder;
    decoder.expect_cursor_report(1500);
    for (const char* byte = bytes; *byte != 0; ++byte)
      EXPECT_EQ(decoder.feed(uint8_t(*byte), 100, records), 0);
    EXPECT_TRUE(decoder.mid_sequence());
    EXPECT_EQ(decoder.deadline(), 1500);
    EXPECT_EQ(decoder.expire(1499, records), 0);
    const int count = decoder.expire(1500, records);
    EXPECT_FALSE(decoder.mid_sequence());
    if (std::string_view(bytes) == "\x1b") {
      ASSERT_EQ(count, 1);
      EXPECT_EQ(records[0].character, 27);
    } else {
      EXPECT_EQ(count, 0) << "a sequence cut short types nothing";
    }
  }
  // The wait given up before it ends (a continue, an answer): at once.
  KeyDecoder decoder;
  decoder.expect_cursor_report(1500);
  EXPECT_EQ(decoder.feed(27, 100, records), 0);
  decoder.expect_cursor_report(0);
  EXPECT_EQ(decoder.deadline(), 0);
  ASSERT_EQ(decoder.expire(200, records), 1);
  EXPECT_EQ(records[0].character, 27);
}

TEST(KeyDecoder, SingleByteTerminalEncoding) {
  // KOI8-R: 0xF7 is В, 0xE1 is а, 0xB3 is Ё; 0x80 (a box piece) is given as none here.
  uint8_t high[128] = {};
  high[0xF7 - 0x80] = 0x82;
  high[0xC1 - 0x80] = 0xA0;
  high[0xB3 - 0x80] = 0xF0;
  KeyDecoder decoder;
  decoder.set_single_byte_input(high);
  EXPECT_EQ(decode(decoder, "\xf7\xc1\x80\xb3"),
            (std::vector<Key>{character(0x82), character(0xA0), character(0xF0)}));
  EXPECT_EQ(decode(decoder, "\x1b[D"), std::vector<Key>{kLeft});
}

TEST(CodePage866, TableAndReverseLookupAgree) {
  EXPECT_EQ(kCodePage866[0x80], U'А');
  EXPECT_EQ(kCodePage866[0xAF], U'п');
  EXPECT_EQ(kCodePage866[0xE0], U'р');
  EXPECT_EQ(kCodePage866[0xEF], U'я');
  EXPECT_EQ(kCodePage866[0x95], U'Х');  // Cyrillic Ha, never Latin X
  EXPECT_EQ(kCodePage866[0xFF], U'\u00A0');
  EXPECT_EQ(kCodePage866[0], U' ');
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp866_from_unicode(kCodePage866[byte]), byte) << byte;
  }
  EXPECT_EQ(cp866_from_unicode(U' '), 32);
  EXPECT_EQ(cp866_from_unicode(U'\r'), -1);
  EXPECT_EQ(cp866_from_unicode(U'€'), -1);
  EXPECT_EQ(cp866_from_unicode(U'X'), 'X');
}

TEST(CodePage866, ControlBytesShowAsOneCellGlyphs) {
  const struct {
    uint8_t byte;
    const char* utf8;
  } rows[] = {
      {0, " "},    {1, "☺"},    {2, "☻"},    {3, "♥"},    {7, "•"},    {8, "◘"},
      {9, "○"},    {10, "◙"},   {13, "♪"},   {16, "►"},   {19, "‼"},   {20, "¶"},
      {21, "§"},   {27, "←"},   {28, "∟"},   {31, "▼"},   {127, "⌂"},  {0xB3, "│"},
      {0xDB, "█"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFB, "√"}, {0xFD, "¤"},
  };
  for (const auto& row : rows) {
    char out[4];
    const int length = utf8_encode(kCodePage866[row.byte], out);
    EXPECT_EQ(std::string_view(out, length), row.utf8) << int(row.byte);
  }
  // No byte shows as a control character or as an escape.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_GE(kCodePage866[byte], U' ') << byte;
    EXPECT_NE(kCodePage866[byte], U'\x7f') << byte;
  }
}

TEST(CodePage866, LiteralHelperConvertsAtCompileTime) {
  constexpr auto prompt = CP866("Введите следующие значения");
  static_assert(prompt.size() == 26);
  EXPECT_EQ(prompt.view(),
            "\x82\xa2\xa5\xa4\xa8\xe2\xa5 \xe1\xab\xa5\xa4\xe3\xee\xe9\xa8\xa5 "
            "\xa7\xad\xa0\xe7\xa5\xad\xa8\xef");
  constexpr auto gap = CP866("Точка разрыва\r\n");
  static_assert(gap.view().size() == 15 && gap.view()[13] == '\r' && gap.view()[14] == '\n');
  EXPECT_EQ(gap.data()[15], '\0');
  constexpr auto ascii = CP866(u8" Xn= ");
  EXPECT_EQ(ascii.view(), " Xn= ");
}

}  // namespace
}  // namespace terminal
