// WriteFile on the descriptor's handle: the C library's write would turn each
// 10 into 13 10 on a descriptor in text mode, and every line the program
// writes already ends with 13 10.
#include <errno.h>
#include <io.h>
#include <windows.h>

#include "base/write_all.h"

namespace base {

bool write_all(int fd, std::string_view text) {
  const intptr_t handle = ::_get_osfhandle(fd);
  if (handle == -1 || handle == -2) {  // -2: a descriptor with no stream behind it
    errno = EBADF;
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  while (!text.empty()) {
    const DWORD chunk = text.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), text.data(), chunk, &written, nullptr)) {
      const DWORD error = ::GetLastError();  // the C library's errno may touch it
      errno = EIO;
      ::SetLastError(error);
      return false;
    }
    if (written == 0) {
      errno = EIO;
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace base
