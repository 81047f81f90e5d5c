#include "terminal/output.h"

#include <string_view>

#include "base/write_all.h"

namespace terminal {

bool TerminalOutput::due(int64_t now_ms) {
  if (bytes_.empty()) return false;
  if (first_byte_ms_ < 0) first_byte_ms_ = now_ms;
  return now_ms - first_byte_ms_ >= kBatchMs || bytes_.size() >= kBatchBytes;
}

bool TerminalOutput::send_first(size_t count) {
  if (count >= bytes_.size()) return send();
  const bool sent = base::write_all(fd_, std::string_view(bytes_).substr(0, count));
  bytes_.erase(0, count);
  first_byte_ms_ = monotonic_ms();
  return sent;
}

bool TerminalOutput::send() {
  first_byte_ms_ = -1;
  if (bytes_.empty()) return true;
  const bool sent = base::write_all(fd_, bytes_);
  bytes_.clear();
  return sent;
}

}  // namespace terminal
