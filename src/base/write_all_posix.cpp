/*
 * Writes until text is empty, dropping the written prefix after each partial write.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "base/write_all.h"

namespace base {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Waits without a timeout; poll also returns on an error or hangup, which is left to the next
    // write.
    struct pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace base
