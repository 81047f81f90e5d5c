#include "terminal/output.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace terminal {

bool write_fully(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
    bytes += written;
    length -= size_t(written);
  }
  return true;
}

int64_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool TerminalOutput::due(int64_t now_ms) {
  if (bytes_.empty()) return false;
  if (first_byte_ms_ < 0) first_byte_ms_ = now_ms;
  return now_ms - first_byte_ms_ >= kBatchMs || bytes_.size() >= kBatchBytes;
}

bool TerminalOutput::send_first(size_t count) {
  if (count >= bytes_.size()) return send();
  const bool sent = write_fully(fd_, bytes_.data(), count);
  bytes_.erase(0, count);
  first_byte_ms_ = monotonic_ms();
  return sent;
}

bool TerminalOutput::send() {
  first_byte_ms_ = -1;
  if (bytes_.empty()) return true;
  const bool sent = write_fully(fd_, bytes_.data(), bytes_.size());
  bytes_.clear();
  return sent;
}

}  // namespace terminal
