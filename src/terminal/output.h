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

  // Sends what is gathered once the first of it has waited kBatchMs, or once
  // there is much of it. False when a send failed.
  bool send_when_due(int64_t now_ms);
  // Sends what is gathered now. False when the send failed.
  bool send();

 private:
  int fd_ = -1;
  std::string bytes_;
  int64_t first_byte_ms_ = -1;  // when the oldest unsent byte was gathered
};

// The layer's clock.
using base::monotonic_ms;

}  // namespace terminal
