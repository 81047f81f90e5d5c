// The one write loop under every output of both commands: the terminal's
// bytes, the text channels, the table's rows and the plot files.
#pragma once

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace base {

// All of text to the descriptor: an interrupted write goes on, and a full
// non-blocking descriptor is waited for (poll), so nothing is dropped. False
// with errno set on a failure (EIO for a write that makes no progress, which
// would otherwise spin); what was written stays written.
inline bool write_all(int fd, std::string_view text) {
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
    struct pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace base
