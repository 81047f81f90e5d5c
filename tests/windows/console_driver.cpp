// Plays a typed session (session_script.h) on the Windows console: it shares
// its console with the program it starts, types the session's keys into the
// console's input as key records (WriteConsoleInputW), reads the window back
// (ReadConsoleOutputCharacterW), changes the console's size and sends Ctrl-C.
// What it sees goes into a result file, in UTF-8, for the Linux side to hold
// against the same session on the Linux build.
//
//   console_driver SCRIPT RESULT PROGRAM [ARGUMENT...]
//
// Exit code 0 when the session played to its end, 2 when it could not (the
// result then says why). It writes nothing on the console itself.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "windows/session_script.h"

namespace {

constexpr DWORD kTimeoutMs = 20000;
constexpr DWORD kQuietMs = 500;
constexpr DWORD kInterrupted = 0xC000013A;  // STATUS_CONTROL_C_EXIT

HANDLE input() { return GetStdHandle(STD_INPUT_HANDLE); }

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring result(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
  return result;
}

std::string narrow(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr,
                      nullptr);
  return result;
}

bool read_file(const std::string& path, std::string& text) {
  FILE* file = _wfopen(wide(path).c_str(), L"rb");
  if (file == nullptr) return false;
  char chunk[4096];
  while (size_t got = fread(chunk, 1, sizeof chunk, file)) text.append(chunk, got);
  fclose(file);
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Everything the console is and that a program could change.
struct ConsoleState {
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  CONSOLE_CURSOR_INFO cursor{};

  static ConsoleState now() {
    ConsoleState state;
    GetConsoleMode(input(), &state.input_mode);
    GetConsoleMode(output(), &state.output_mode);
    state.input_code_page = GetConsoleCP();
    state.output_code_page = GetConsoleOutputCP();
    GetConsoleCursorInfo(output(), &state.cursor);
    return state;
  }
  std::string text() const {
    char line[160];
    snprintf(line, sizeof line, "modes %lx %lx, code pages %u %u, cursor %lu %d",
             static_cast<unsigned long>(input_mode), static_cast<unsigned long>(output_mode),
             input_code_page, output_code_page, static_cast<unsigned long>(cursor.dwSize),
             int(cursor.bVisible));
    return line;
  }
};

class Driver {
 public:
  Driver(std::string script_path, std::string result_path, std::string program,
         std::wstring arguments)
      : script_path_(std::move(script_path)),
        result_path_(std::move(result_path)),
        program_(std::move(program)),
        arguments_(std::move(arguments)) {}

  ~Driver() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (stdin_file_ != INVALID_HANDLE_VALUE) CloseHandle(stdin_file_);
  }

  bool play(const std::vector<session::Step>& steps) {
    for (const session::Step& step : steps) {
      if (!play(step)) return false;
    }
    return true;
  }

  const std::string& result() const { return result_; }

  bool save(const std::string& result) const {
    FILE* file = _wfopen(wide(result_path_).c_str(), L"wb");
    if (file == nullptr) return false;
    const bool whole = fwrite(result.data(), 1, result.size(), file) == result.size();
    return fclose(file) == 0 && whole;
  }

 private:
  bool fail(const std::string& why) {
    result_ += "failed: " + why + "\n";
    record_screen();
    return false;
  }

  bool play(const session::Step& step) {
    switch (step.kind) {
      case session::Step::kConsole:
        return set_size(step.columns, step.rows, step.buffer_rows) ||
               fail("the console cannot be set to that size");
      case session::Step::kStart:
        return start(step);
      case session::Step::kWait:
        return wait_for_text(wide(step.text)) || fail("no " + step.text + " in the window");
      case session::Step::kType: {
        std::vector<session::Stroke> strokes;
        for (wchar_t c : wide(step.text)) {
          const SHORT scan = VkKeyScanW(c);
          const uint16_t virtual_key = scan == -1 ? VK_PACKET : uint16_t(scan & 0xFF);
          const uint32_t control = scan != -1 && (scan & 0x100) != 0 ? session::kShift : 0;
          const uint16_t scan_code =
              scan == -1 ? 0 : uint16_t(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
          for (const session::Stroke& s :
               session::press(virtual_key, scan_code, char16_t(c), control))
            strokes.push_back(s);
        }
        return type(strokes);
      }
      case session::Step::kKeys: {
        std::vector<session::Stroke> strokes;
        for (const std::string& name : step.keys) {
          session::Key key;
          if (!session::key_named(name, key)) return fail("no key " + name);
          strokes.insert(strokes.end(), key.strokes.begin(), key.strokes.end());
        }
        return type(strokes);
      }
      case session::Step::kResize:
        return set_size(step.columns, step.rows, step.rows) ||
               fail("the console cannot be resized");
      case session::Step::kView: {
        // The view moves; the window the program writes in stays.
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(output(), &info);
        const SHORT height = SHORT(info.srWindow.Bottom - info.srWindow.Top);
        SMALL_RECT view{info.srWindow.Left, SHORT(step.rows), info.srWindow.Right,
                        SHORT(step.rows + height)};
        return SetConsoleWindowInfo(output(), TRUE, &view) != 0 || fail("the view stays");
      }
      case session::Step::kInterrupt:
        // Every process on the console receives it; this one's handler
        // takes it, the program has none and the console's default applies.
        interrupted_ = true;
        return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0 || fail("no Ctrl-C");
      case session::Step::kClose:
        // The console ends every process it holds, this one too: the
        // result is saved first.
        result_ += "closed\n";
        if (!save(result_)) return false;
        PostMessageW(GetConsoleWindow(), WM_CLOSE, 0, 0);
        Sleep(kTimeoutMs);
        return fail("the console stays after its window closed");
      case session::Step::kDump:
        if (!wait_until_quiet()) return fail("the program went on writing");
        record_screen();
        return true;
      case session::Step::kLook:
        record_screen();
        return true;
      case session::Step::kEnd:
        return end(step.text);
    }
    return false;
  }

  // A console window that has only just opened may not take a new size at
  // once: asked again for a while.
  bool set_size(int columns, int rows, int buffer_rows) {
    const ULONGLONG until = GetTickCount64() + kTimeoutMs;
    while (!try_size(columns, rows, buffer_rows)) {
      if (GetTickCount64() > until) return false;
      Sleep(50);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output(), &info);
    window_ = info.srWindow;
    return true;
  }

  bool try_size(int columns, int rows, int buffer_rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output(), &info)) return false;
    // The window must fit the buffer at every moment: shrink it first, then
    // set the buffer, then the window.
    SMALL_RECT small{
        0, 0, SHORT(std::min<int>(columns, info.srWindow.Right - info.srWindow.Left + 1) - 1),
        SHORT(std::min<int>(rows, info.srWindow.Bottom - info.srWindow.Top + 1) - 1)};
    SetConsoleWindowInfo(output(), TRUE, &small);
    if (!SetConsoleScreenBufferSize(output(), COORD{SHORT(columns), SHORT(buffer_rows)}))
      return false;
    SMALL_RECT window{0, 0, SHORT(columns - 1), SHORT(rows - 1)};
    if (!SetConsoleWindowInfo(output(), TRUE, &window)) return false;
    if (!GetConsoleScreenBufferInfo(output(), &info)) return false;
    return info.dwSize.X == columns && info.dwSize.Y == buffer_rows &&
           info.srWindow.Right - info.srWindow.Left + 1 == columns &&
           info.srWindow.Bottom - info.srWindow.Top + 1 == rows;
  }

  bool start(const session::Step& step) {
    state_before_ = ConsoleState::now();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input();
    startup.hStdOutput = output();
    startup.hStdError = output();
    if (!step.text.empty() && !step.piped_input) {
      const std::string path = folder_of(script_path_) + "\\" + step.text;
      stdin_file_ = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                OPEN_EXISTING, 0, nullptr);
      if (stdin_file_ == INVALID_HANDLE_VALUE) return fail("no file " + path);
      startup.hStdInput = stdin_file_;
    } else if (!step.text.empty()) {
      // The whole file waits in the pipe, whose writer has gone: the program
      // reads it, then the pipe's end.
      std::string bytes;
      const std::string path = folder_of(script_path_) + "\\" + step.text;
      if (!read_file(path, bytes)) return fail("no file " + path);
      HANDLE writer = INVALID_HANDLE_VALUE;
      if (!CreatePipe(&stdin_file_, &writer, &inherit, DWORD(bytes.size() + 4096)))
        return fail("no pipe");
      SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
      DWORD written = 0;
      const bool sent = WriteFile(writer, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
      CloseHandle(writer);
      if (!sent) return fail("the pipe takes no bytes");
      startup.hStdInput = stdin_file_;
    }
    HANDLE output_file = INVALID_HANDLE_VALUE;
    if (step.output_to_file) {
      output_path_ = result_path_ + ".output";
      output_file = CreateFileW(wide(output_path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
      if (output_file == INVALID_HANDLE_VALUE) return fail("no output file");
      startup.hStdOutput = output_file;
    }
    std::wstring command = L"\"" + wide(program_) + L"\"" + arguments_;
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    if (output_file != INVALID_HANDLE_VALUE) CloseHandle(output_file);
    return started || fail("the program does not start");
  }

  bool type(const std::vector<session::Stroke>& strokes) {
    std::vector<INPUT_RECORD> records;
    for (const session::Stroke& s : strokes) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.bKeyDown = s.down;
      record.Event.KeyEvent.wRepeatCount = 1;
      record.Event.KeyEvent.wVirtualKeyCode = s.virtual_key;
      record.Event.KeyEvent.wVirtualScanCode = s.scan_code;
      record.Event.KeyEvent.uChar.UnicodeChar = wchar_t(s.character);
      record.Event.KeyEvent.dwControlKeyState = s.control_keys;
      records.push_back(record);
    }
    for (size_t at = 0; at < records.size();) {
      DWORD written = 0;
      const DWORD chunk = DWORD(std::min<size_t>(records.size() - at, 64));
      if (!WriteConsoleInputW(input(), records.data() + at, chunk, &written) || written == 0)
        return fail("the console takes no input");
      at += written;
    }
    return true;
  }

  // The rows of the program's window: the part of the screen buffer that was
  // visible when the console got its size, wherever the view has been
  // scrolled since.
  std::vector<std::wstring> window_rows(COORD& cursor) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output(), &info);
    const SMALL_RECT window = window_;
    const int width = window.Right - window.Left + 1;
    std::vector<std::wstring> rows;
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
      std::wstring text(size_t(width), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(output(), text.data(), DWORD(width), COORD{window.Left, row},
                                  &read);
      text.resize(read);
      while (!text.empty() && text.back() == L' ') text.pop_back();
      rows.push_back(text);
    }
    cursor = COORD{SHORT(info.dwCursorPosition.X - window.Left),
                   SHORT(info.dwCursorPosition.Y - window.Top)};
    return rows;
  }

  bool wait_for_text(const std::wstring& text) const {
    const ULONGLONG until = GetTickCount64() + kTimeoutMs;
    while (GetTickCount64() < until) {
      COORD cursor;
      for (const std::wstring& row : window_rows(cursor))
        if (row.find(text) != std::wstring::npos) return true;
      Sleep(10);
    }
    return false;
  }

  // Every record typed has been read, and the window and the cursor have
  // not changed for a while.
  bool wait_until_quiet() const {
    const ULONGLONG until = GetTickCount64() + kTimeoutMs;
    std::vector<std::wstring> last;
    COORD last_cursor{-1, -1};
    ULONGLONG still_since = GetTickCount64();
    while (GetTickCount64() < until) {
      DWORD waiting = 0;
      GetNumberOfConsoleInputEvents(input(), &waiting);
      COORD cursor;
      std::vector<std::wstring> rows = window_rows(cursor);
      if (waiting > 0 || rows != last || cursor.X != last_cursor.X || cursor.Y != last_cursor.Y) {
        last = rows;
        last_cursor = cursor;
        still_since = GetTickCount64();
      } else if (GetTickCount64() - still_since >= kQuietMs) {
        return true;
      }
      Sleep(20);
    }
    return false;
  }

  void record_screen() {
    COORD cursor;
    result_ += "screen\n";
    for (const std::wstring& row : window_rows(cursor))
      result_ += "|" + session::masked_addresses(narrow(row)) + "\n";
    result_ += "cursor " + std::to_string(cursor.X) + " " + std::to_string(cursor.Y) + "\n";
  }

  bool end(const std::string& expected) {
    if (process_.hProcess == nullptr) return fail("no program was started");
    if (WaitForSingleObject(process_.hProcess, kTimeoutMs) != WAIT_OBJECT_0)
      return fail("the program does not end");
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    // Wine's default handler of Ctrl-C ends the process with 0, where
    // Windows gives STATUS_CONTROL_C_EXIT; on Windows the check stays strict.
    if (interrupted_ && code == 0 && under_wine()) code = kInterrupted;
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
    record_screen();
    if (!output_path_.empty()) {
      std::string text;
      read_file(output_path_, text);
      text = session::masked_addresses(text);
      for (size_t at = 0; at < text.size();) {
        const size_t line_end = text.find('\n', at);
        result_ += "output " + text.substr(at, line_end - at) + "\n";
        at = line_end == std::string::npos ? text.size() : line_end + 1;
      }
    }
    const std::string actual = code == kInterrupted ? "interrupted" : std::to_string(code);
    result_ += "end " + actual + "\n";
    // The program leaves the console as it found it, whichever way it ends.
    const ConsoleState after = ConsoleState::now();
    if (after.text() != state_before_.text())
      result_ += "console changed: " + state_before_.text() + " -> " + after.text() + "\n";
    return actual == expected || fail("the program ended with " + actual);
  }

  std::string script_path_;
  std::string result_path_;
  std::string program_;
  std::wstring arguments_;  // each after a blank, as the command line gives them
  std::string output_path_;
  SMALL_RECT window_{};
  PROCESS_INFORMATION process_{};
  HANDLE stdin_file_ = INVALID_HANDLE_VALUE;
  ConsoleState state_before_;
  bool interrupted_ = false;
  std::string result_;
};

// Ctrl-C reaches the driver too: taken, so that the driver goes on.
BOOL WINAPI take_control_event(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  std::wstring arguments;
  for (int i = 4; i < argc; ++i) arguments += L" \"" + std::wstring(argv[i]) + L"\"";
  const std::string script_path = narrow(argv[1]);
  const std::string result_path = narrow(argv[2]);
  SetConsoleCtrlHandler(take_control_event, TRUE);
  std::string script;
  std::string error;
  std::vector<session::Step> steps;
  if (!read_file(script_path, script)) {
    error = "no script " + script_path;
  } else {
    steps = session::parse(script, error);
  }
  Driver driver(script_path, result_path, narrow(argv[3]), arguments);
  const bool played = error.empty() && driver.play(steps);
  const std::string result = error.empty() ? driver.result() : "failed: " + error + "\n";
  if (!driver.save(result)) return 2;
  return played ? 0 : 2;
}
