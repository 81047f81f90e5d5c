/*
 * Classifies descriptors by fstat; makes two fatal signals ignored.
 */
#include <signal.h>
#include <sys/stat.h>

#include "console/output_handles.h"

namespace console {

bool is_character_device(int handle) {
  struct stat status;
  // If fstat fails, status is never read.
  return ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

void writes_fail_without_signals() {
  // Writes then fail with EPIPE or EFBIG.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace console
