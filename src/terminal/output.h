// Bytes for the terminal, gathered and sent in few writes. Nothing is ever
// dropped: a terminal that is not ready (a non-blocking file description)
// is waited for, an interrupted write goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/monotonic_clock.h"

namespace terminal {

class TerminalOutput {
 public:
  // How long bytes may wait for the ones after them; the eye sees no delay.
  static constexpr int64_t kBatchMs = 10;
  static constexpr size_t kBatchBytes = 1 << 16;

  void open(int fd) { fd_ = fd; }
  std::string& bytes() { return bytes_; }

  // Sends what is gathered now. False when the send failed.
  bool send();
  // The first of what is gathered has waited kBatchMs, or there is much of it.
  bool due(int64_t now_ms);
  // Sends the first count bytes gathered and keeps the rest.
  bool send_first(size_t count);

 private:
  int fd_ = -1;
  std::string bytes_;
  int64_t first_byte_ms_ = -1;  // when the oldest unsent byte was gathered
};

// The layer's clock.
using base::monotonic_ms;

}  // namespace terminal
