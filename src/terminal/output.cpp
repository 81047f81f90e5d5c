#include "terminal/output.h"

#include "base/write_all.h"

namespace terminal {

bool TerminalOutput::send_when_due(int64_t now_ms) {
  if (bytes_.empty()) {
    first_byte_ms_ = -1;
    return true;
  }
  if (first_byte_ms_ < 0) first_byte_ms_ = now_ms;
  if (now_ms - first_byte_ms_ < kBatchMs && bytes_.size() < kBatchBytes) return true;
  return send();
}

bool TerminalOutput::send() {
  first_byte_ms_ = -1;
  if (bytes_.empty()) return true;
  const bool sent = base::write_all(fd_, bytes_);
  bytes_.clear();
  return sent;
}

}  // namespace terminal
