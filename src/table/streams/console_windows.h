// The console behind a descriptor, for the Windows sources of streams/: a
// console stands where Linux has a terminal.
#pragma once

#include <io.h>
#include <windows.h>

#include <cstdint>

namespace table {

// The descriptor's handle; INVALID_HANDLE_VALUE for one with none.
inline HANDLE handle_of(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// A console's screen buffer, which takes characters and tells where its
// cursor is; not a file, a pipe or the NUL device.
inline bool is_console(HANDLE handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return ::GetConsoleScreenBufferInfo(handle, &info) != 0;
}

}  // namespace table
