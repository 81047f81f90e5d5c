// A typed session, as both harnesses play it: the Windows console driver
// (console_driver.cpp, under Wine) and the pseudo-terminal harness of the
// Linux build (test_windows_console.cpp). One step a line, '#' starts a
// comment:
//
//   console C R [B]   the window is C columns by R rows; on Windows the screen
//                     buffer has B rows (default R), the window at its top
//   start [< FILE | \| FILE] [> output]
//                     starts the program; standard input from FILE (in the
//                     session's folder) or from a pipe that FILE's bytes are
//                     written into, standard output into a file
//   wait TEXT         until TEXT shows in the window
//   type TEXT         types the characters of TEXT (UTF-8)
//   keys NAME...      types named keys (key_named below)
//   resize C R        the console becomes C by R
//   view TOP          on Windows the user scrolls the view of the screen
//                     buffer to row TOP (a terminal has nothing of the kind)
//   interrupt         Ctrl-C
//   close             on Windows the console's window is closed, which ends
//                     the driver too: what it recorded is kept, and the
//                     session ends there (a terminal has nothing of the kind)
//   dump              once the program has read every key and the window has
//                     stood still, the window and the cursor are recorded
//   look              the window and the cursor are recorded at once, while
//                     the program may still be writing
//   end CODE          the program ends with exit code CODE ("interrupted":
//                     by Ctrl-C); the window and the cursor are recorded
//
// Both harnesses record the same lines: "screen", each row of the window
// (trailing blanks dropped) after "|", "cursor COLUMN ROW" (0-based in the
// window), "output" lines of standard output's file, and "end CODE". The
// report's addresses are the builds' own, so "$" and eight hexadecimal
// digits are recorded as "$XXXXXXXX".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace session {

struct Step {
  enum Kind {
    kConsole,
    kStart,
    kWait,
    kType,
    kKeys,
    kResize,
    kView,
    kInterrupt,
    kClose,
    kDump,
    kLook,
    kEnd
  };
  Kind kind = kDump;
  std::string text;               // wait, type, end; start: the input file
  std::vector<std::string> keys;  // keys
  int columns = 0;                // console, resize
  int rows = 0;                   // console, resize; view: the top row
  int buffer_rows = 0;            // console
  bool piped_input = false;       // start: the input file's bytes through a pipe
  bool output_to_file = false;    // start
};

// The steps of a script, or an empty list with error set.
inline std::vector<Step> parse(std::string_view script, std::string& error) {
  std::vector<Step> steps;
  int number = 0;
  while (!script.empty()) {
    ++number;
    const size_t end = script.find('\n');
    std::string line(script.substr(0, end));
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::vector<std::string> words;
    for (size_t at = 0; at < rest.size();) {
      const size_t next = rest.find(' ', at);
      if (next != at) words.push_back(rest.substr(at, next - at));
      at = next == std::string::npos ? rest.size() : next + 1;
    }
    Step step;
    bool ok = true;
    if (verb == "console" || verb == "resize") {
      step.kind = verb == "console" ? Step::kConsole : Step::kResize;
      ok = words.size() == 2 || (words.size() == 3 && step.kind == Step::kConsole);
      if (ok) {
        step.columns = std::stoi(words[0]);
        step.rows = std::stoi(words[1]);
        step.buffer_rows = words.size() == 3 ? std::stoi(words[2]) : step.rows;
      }
    } else if (verb == "view") {
      step.kind = Step::kView;
      ok = words.size() == 1;
      if (ok) step.rows = std::stoi(words[0]);
    } else if (verb == "start") {
      step.kind = Step::kStart;
      for (size_t i = 0; ok && i < words.size(); ++i) {
        if ((words[i] == "<" || words[i] == "|") && i + 1 < words.size()) {
          step.piped_input = words[i] == "|";
          step.text = words[++i];
        } else if (words[i] == ">" && i + 1 < words.size() && words[i + 1] == "output") {
          step.output_to_file = true;
          ++i;
        } else {
          ok = false;
        }
      }
    } else if (verb == "wait" || verb == "type" || verb == "end") {
      step.kind = verb == "wait" ? Step::kWait : verb == "type" ? Step::kType : Step::kEnd;
      step.text = rest;
      ok = !rest.empty();
    } else if (verb == "keys") {
      step.kind = Step::kKeys;
      step.keys = words;
      ok = !words.empty();
    } else if (verb == "interrupt" || verb == "close" || verb == "dump" || verb == "look") {
      step.kind = verb == "interrupt" ? Step::kInterrupt
                  : verb == "close"   ? Step::kClose
                  : verb == "dump"    ? Step::kDump
                                      : Step::kLook;
      ok = words.empty();
    } else {
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(number) + ": " + line;
      return {};
    }
    steps.push_back(step);
  }
  if (steps.empty() || steps.front().kind != Step::kConsole) {
    error = "a script begins with console";
    return {};
  }
  return steps;
}

// One key record of the console: down or up, its virtual key, scan code,
// UTF-16 character and control-key state, as a keyboard driver gives them.
struct Stroke {
  bool down;
  uint16_t virtual_key;
  uint16_t scan_code;
  char16_t character;
  uint32_t control_keys;
};

// A named key: the records it types on the console and the bytes it types
// on a terminal (xterm's), or empty where a terminal has no such key.
struct Key {
  std::vector<Stroke> strokes;
  std::string terminal;
};

inline constexpr uint32_t kRightAlt = 0x01, kLeftAlt = 0x02, kLeftCtrl = 0x08, kShift = 0x10,
                          kNumLock = 0x20, kEnhanced = 0x100;

// Down and up.
inline std::vector<Stroke> press(uint16_t virtual_key, uint16_t scan_code, char16_t character,
                                 uint32_t control_keys) {
  return {{true, virtual_key, scan_code, character, control_keys},
          {false, virtual_key, scan_code, character, control_keys}};
}

// A modifier held around a key's strokes.
inline std::vector<Stroke> held(uint16_t virtual_key, uint16_t scan_code, uint32_t bit,
                                std::vector<Stroke> inner, uint32_t extra = 0) {
  std::vector<Stroke> strokes = {{true, virtual_key, scan_code, 0, bit | extra}};
  for (Stroke& stroke : inner) {
    stroke.control_keys |= bit;
    strokes.push_back(stroke);
  }
  strokes.push_back({false, virtual_key, scan_code, 0, extra});
  return strokes;
}

// The code page 866 glyph of a code an Alt code entry gives, as typed on a
// terminal; empty where a terminal has no key for it.
inline std::string terminal_of_code(int code) {
  if (code == 13) return "\r";
  if (code == 0) return "";
  if (code >= 32 && code < 127) return std::string(1, char(code));
  return "";
}

// Names: Enter, Backspace, Escape, Tab, Home, End, Left, Right, Up, Down,
// KeypadEnter, KeypadSlash, F1, Ctrl-S, Ctrl-Y, Ctrl-Z, Ctrl-Home,
// Ctrl-Left, Ctrl-Right, Ctrl-End, Shift-Home, Shift-Left, Shift-Right,
// Shift-End, Shift-Tab, and Alt+DIGITS (an Alt code entry on the keypad).
// False for an unknown name.
inline bool key_named(const std::string& name, Key& key) {
  constexpr uint16_t kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkShift = 16, kVkControl = 17,
                     kVkMenu = 18, kVkEscape = 27, kVkEnd = 35, kVkHome = 36, kVkLeft = 37,
                     kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkDivide = 111, kVkF1 = 112;
  struct Navigation {
    const char* name;
    uint16_t virtual_key;
    uint16_t scan_code;
    const char* terminal;  // then with ;5 (Ctrl) and ;2 (Shift)
    char final_byte;
  };
  static const Navigation kNavigation[] = {
      {"Home", kVkHome, 71, "\x1b[H", 'H'}, {"End", kVkEnd, 79, "\x1b[F", 'F'},
      {"Left", kVkLeft, 75, "\x1b[D", 'D'}, {"Right", kVkRight, 77, "\x1b[C", 'C'},
      {"Up", kVkUp, 72, "\x1b[A", 'A'},     {"Down", kVkDown, 80, "\x1b[B", 'B'},
  };
  for (const Navigation& n : kNavigation) {
    const std::vector<Stroke> plain = press(n.virtual_key, n.scan_code, 0, kEnhanced);
    if (name == n.name) {
      key = {plain, n.terminal};
    } else if (name == std::string("Ctrl-") + n.name) {
      key = {held(kVkControl, 29, kLeftCtrl, plain), std::string("\x1b[1;5") + n.final_byte};
    } else if (name == std::string("Shift-") + n.name) {
      key = {held(kVkShift, 42, kShift, plain), std::string("\x1b[1;2") + n.final_byte};
    } else {
      continue;
    }
    return true;
  }
  struct Plain {
    const char* name;
    std::vector<Stroke> strokes;
    const char* terminal;
  };
  const Plain kPlain[] = {
      {"Enter", press(kVkReturn, 28, u'\r', 0), "\r"},
      {"Backspace", press(kVkBack, 14, 8, 0), "\x7f"},
      {"Escape", press(kVkEscape, 1, 27, 0), "\x1b"},
      {"Tab", press(kVkTab, 15, u'\t', 0), "\t"},
      {"KeypadEnter", press(kVkReturn, 28, u'\r', kEnhanced), "\x1bOM"},
      {"KeypadSlash", press(kVkDivide, 53, u'/', kEnhanced), "\x1bOo"},
      {"F1", press(kVkF1, 59, 0, 0), "\x1bOP"},
      {"Ctrl-S", held(kVkControl, 29, kLeftCtrl, press('S', 31, 19, 0)), "\x13"},
      {"Ctrl-Y", held(kVkControl, 29, kLeftCtrl, press('Y', 21, 25, 0)), "\x19"},
      {"Ctrl-Z", held(kVkControl, 29, kLeftCtrl, press('Z', 44, 26, 0)), "\x1a"},
      {"Shift-Tab", held(kVkShift, 42, kShift, press(kVkTab, 15, u'\t', 0)), "\x1b[Z"},
  };
  for (const Plain& p : kPlain) {
    if (name == p.name) {
      key = {p.strokes, p.terminal};
      return true;
    }
  }
  // Alt held, the digits on the keypad (Num Lock on: VK_NUMPAD0 … 9), Alt
  // released: the key-up of Alt carries the character, as the console gives it.
  if (name.rfind("Alt+", 0) == 0 && name.size() > 4 &&
      name.find_first_not_of("0123456789", 4) == std::string::npos) {
    static const uint16_t kKeypadScan[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    std::vector<Stroke> strokes = {{true, kVkMenu, 56, 0, kLeftAlt | kNumLock}};
    int code = 0;
    for (size_t i = 4; i < name.size(); ++i) {
      const int digit = name[i] - '0';
      code = (code * 10 + digit) % 256;
      for (Stroke stroke :
           press(uint16_t(0x60 + digit), kKeypadScan[digit], 0, kLeftAlt | kNumLock))
        strokes.push_back(stroke);
    }
    strokes.push_back({false, kVkMenu, 56, char16_t(code), kNumLock});
    key = {strokes, terminal_of_code(code)};
    return true;
  }
  return false;
}

// "$" and eight hexadecimal digits become "$XXXXXXXX".
inline std::string masked_addresses(std::string text) {
  for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
    if (text.size() - at < 9) break;
    bool address = true;
    for (size_t i = 1; i <= 8; ++i) {
      const char c = text[at + i];
      address = address && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    if (address) text.replace(at + 1, 8, "XXXXXXXX");
  }
  return text;
}

}  // namespace session
