// The Windows console under the device. Every screen request fetches the
// standard output handle anew and makes one console call; its result is not
// examined, so on a file or a pipe each call fails and nothing shows.
//
// Characters: every cell gets the character that its code page 866 byte
// stands for, written with the console's UTF-16 ("W") functions. Russian text
// then shows right whatever code pages the console has (437 on a Windows in
// English), and the console's code pages are never changed.
//
// Keys: the key records as the console gives them, the typed character turned
// back into its code page 866 byte. Nothing changes the console's input mode:
// Ctrl-C, Ctrl-Break and closing the window keep the console's own defaults.
//
// The window is the part of the screen buffer visible at the start, and it
// stays there while the user scrolls the view. Only when the screen buffer no
// longer holds it (the console was made smaller, and a buffer as wide as its
// window with it) does the window become what is visible then: writes
// outside the buffer would be lost.
#include "windows_console/console_device.h"

#include <windows.h>

#include <algorithm>

#include "base/code_page_866.h"
#include "windows_console/byte_keys.h"

namespace windows_console {

using namespace device;

namespace {

HANDLE screen() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }
HANDLE keyboard() { return ::GetStdHandle(STD_INPUT_HANDLE); }

COORD cell(CellPosition at) { return COORD{at.column, at.row}; }

SMALL_RECT rectangle(const CellRect& r) { return SMALL_RECT{r.left, r.top, r.right, r.bottom}; }

wchar_t glyph(uint8_t byte) { return static_cast<wchar_t>(base::kCodePage866[byte]); }

bool inside(const SMALL_RECT& window, COORD buffer) {
  return window.Left >= 0 && window.Top >= 0 && window.Right < buffer.X &&
         window.Bottom < buffer.Y && window.Left <= window.Right && window.Top <= window.Bottom;
}

// The code page 866 byte of a typed UTF-16 unit; -1 for one the code page
// has no byte for (half of a surrogate pair among them), which types nothing,
// as on Linux.
int typed_byte(wchar_t unit) {
  if (unit < 0x80) return unit;
  return base::cp866_from_unicode(static_cast<char32_t>(unit));
}

class ConsoleDevice : public Device {
 public:
  void open() {
    DWORD mode = 0;
    keys_from_console_ = ::GetConsoleMode(keyboard(), &mode) != 0;
    if (!keys_from_console_) byte_keys_.open(keyboard());
  }

  bool read_screen_info(ScreenInfo& info) override {
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (!::GetConsoleScreenBufferInfo(screen(), &console)) return false;
    if (!window_known_ || !inside(window_, console.dwSize)) {
      window_ = console.srWindow;
      window_known_ = true;
    }
    info.cursor = {console.dwCursorPosition.X, console.dwCursorPosition.Y};
    info.attribute = console.wAttributes;
    info.window = {window_.Left, window_.Top, window_.Right, window_.Bottom};
    return true;
  }

  void set_cursor(CellPosition at) override { ::SetConsoleCursorPosition(screen(), cell(at)); }

  void fill_attribute(uint16_t attribute, uint32_t count, CellPosition from) override {
    DWORD done = 0;
    ::FillConsoleOutputAttribute(screen(), attribute, count, cell(from), &done);
  }

  void fill_character(uint8_t character, uint32_t count, CellPosition from) override {
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(screen(), glyph(character), count, cell(from), &done);
  }

  // The screen hands over at most a row at a time; a longer run goes in
  // pieces, each one call.
  void write_characters(const uint8_t* bytes, uint32_t count, CellPosition from) override {
    wchar_t units[256];
    COORD at = cell(from);
    while (count > 0) {
      const uint32_t take = std::min<uint32_t>(count, std::size(units));
      for (uint32_t i = 0; i < take; ++i) units[i] = glyph(bytes[i]);
      DWORD done = 0;
      ::WriteConsoleOutputCharacterW(screen(), units, take, at, &done);
      bytes += take;
      count -= take;
      at.X = static_cast<SHORT>(at.X + take);
    }
  }

  void write_attribute(uint16_t attribute, CellPosition at) override {
    DWORD done = 0;
    const WORD word = attribute;
    ::WriteConsoleOutputAttribute(screen(), &word, 1, cell(at), &done);
  }

  void scroll(const CellRect& source, const CellRect& clip, CellPosition destination,
              uint8_t fill_character, uint16_t fill_attribute) override {
    const SMALL_RECT moved = rectangle(source);
    const SMALL_RECT kept = rectangle(clip);
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = glyph(fill_character);
    fill.Attributes = fill_attribute;
    ::ScrollConsoleScreenBufferW(screen(), &moved, &kept, cell(destination), &fill);
  }

  uint32_t pending_input() override {
    if (!keys_from_console_) return byte_keys_.pending();
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(keyboard(), &waiting)) return 0;
    return waiting;
  }

  bool read_input(InputRecord& record) override {
    if (!keys_from_console_) return byte_keys_.take(record);
    INPUT_RECORD console{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(keyboard(), &console, 1, &read) || read != 1) return false;
    record = InputRecord{};
    record.event_type = console.EventType;
    if (console.EventType != KEY_EVENT) return true;
    const KEY_EVENT_RECORD& key = console.Event.KeyEvent;
    const int byte = typed_byte(key.uChar.UnicodeChar);
    // A key-down whose character has no byte is no key; a key-up keeps its
    // place (Alt's ends an Alt code entry), without a character.
    if (byte < 0 && key.bKeyDown) {
      record.event_type = 0;
      return true;
    }
    record.key_down = key.bKeyDown != 0;
    record.virtual_key = key.wVirtualKeyCode;
    record.scan_code = key.wVirtualScanCode;
    record.character = static_cast<uint8_t>(byte < 0 ? 0 : byte);
    record.control_keys = key.dwControlKeyState;
    return true;
  }

  // On the console more keys can always come. From a file or a pipe, once it
  // has ended and every key is taken, none can.
  bool pause() override {
    if (!keys_from_console_ && byte_keys_.ended()) return false;
    ::Sleep(1);
    return true;
  }

 private:
  bool keys_from_console_ = false;
  ByteKeys byte_keys_;
  bool window_known_ = false;
  SMALL_RECT window_{};
};

}  // namespace

Device* open_process_device() {
  static ConsoleDevice* device = nullptr;
  if (device == nullptr) {
    static ConsoleDevice console_device;
    device = &console_device;
    device->open();
  }
  return device;
}

}  // namespace windows_console
