#include <io.h>
#include <windows.h>

#include "console/output_handles.h"

namespace console {

bool is_character_device(int handle) {
  const intptr_t os_handle = ::_get_osfhandle(handle);
  if (os_handle == -1 || os_handle == -2) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(os_handle)) == FILE_TYPE_CHAR;
}

// A write to a pipe without a reader, or past a disk's end, fails and sets an
// error; Windows raises no signal for it.
void writes_fail_without_signals() {}

}  // namespace console
