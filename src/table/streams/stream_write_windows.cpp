#include "base/system_reason.h"
#include "base/wide_text.h"
#include "base/write_all.h"
#include "table/streams/console_windows.h"
#include "table/streams/stream_write.h"

namespace table {

namespace {

constexpr std::string_view kEraseToEnd = "\x1b[K";

// The console takes the characters in pieces of this many units, converted
// on the stack: the message for memory that ran out comes this way too.
constexpr size_t kConsoleChunk = 4096;

int write_units(HANDLE handle, const wchar_t* units, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(handle, units, static_cast<DWORD>(count), &written, nullptr))
      return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    units += written;
    count -= written;
  }
  return 0;
}

// Text without ESC [ K, its characters in pieces, never between the two
// halves of a surrogate pair.
int write_characters(HANDLE handle, std::string_view text) {
  wchar_t units[kConsoleChunk];
  size_t count = 0;
  bool whole = true;
  for (size_t at = 0; at < text.size();) {
    count += static_cast<size_t>(base::next_utf16(text, at, units + count, whole));
    if (count >= kConsoleChunk - 1) {
      if (const int failure = write_units(handle, units, count); failure != 0) return failure;
      count = 0;
    }
  }
  return write_units(handle, units, count);
}

// ESC [ K: the rest of the cursor's line blank, in the colours the console
// writes with; the cursor stays.
int erase_to_end(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(handle, &info)) return ::GetLastError();
  const DWORD length = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
  DWORD done = 0;
  if (!::FillConsoleOutputCharacterW(handle, L' ', length, info.dwCursorPosition, &done) ||
      !::FillConsoleOutputAttribute(handle, info.wAttributes, length, info.dwCursorPosition, &done))
    return ::GetLastError();
  return 0;
}

int write_console(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    const size_t erase = text.find(kEraseToEnd);
    if (const int failure = write_characters(handle, text.substr(0, erase)); failure != 0)
      return failure;
    if (erase == std::string_view::npos) break;
    if (const int failure = erase_to_end(handle); failure != 0) return failure;
    text.remove_prefix(erase + kEraseToEnd.size());
  }
  return 0;
}

}  // namespace

int write_stream(int fd, std::string_view text) {
  const HANDLE handle = handle_of(fd);
  if (handle != INVALID_HANDLE_VALUE && is_console(handle)) return write_console(handle, text);
  return base::write_all(fd, text) ? 0 : base::last_system_failure();
}

}  // namespace table
