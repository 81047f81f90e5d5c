// Bytes for the terminal, gathered and sent in few writes. Nothing is ever
// dropped: a terminal that is not ready (a non-blocking file description)
// is waited for, an interrupted write goes on. The terminal's driver takes a
// write in pieces of 2 KiB and lets a signal end it between two, so a stop
// would cut a row there: a write is kept to one piece, ending where a line
// starts, wherever the lines allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/monotonic_clock.h"

namespace terminal {

class TerminalOutput {
 public:
  // How long bytes may wait for the ones after them; the eye sees no delay.
  static constexpr int64_t kBatchMs = 10;
  static constexpr size_t kBatchBytes = 1 << 16;
  static constexpr size_t kPieceBytes = 2048;

  void open(int fd) { fd_ = fd; }
  std::string& bytes() { return bytes_; }
  // A line starts at the end of what is gathered.
  void mark_line_start();
  // Where the last line start marked lies among the bytes gathered (0: none).
  size_t last_line_start() const { return line_starts_.empty() ? 0 : line_starts_.back(); }
  // Forgets what is gathered, unsent.
  void clear();

  // Sends what is gathered now. False when the send failed.
  bool send();
  // The first of what is gathered has waited kBatchMs, or there is much of it.
  bool due(int64_t now_ms);
  // Sends the first count bytes gathered and keeps the rest.
  bool send_first(size_t count);

 private:
  // The first count bytes, in writes of at most a piece that end at a line
  // start, or after a line feed, where there is one within the piece.
  bool write_pieces(size_t count);

  int fd_ = -1;
  std::string bytes_;
  std::vector<size_t> line_starts_;  // ascending offsets into bytes_
  int64_t first_byte_ms_ = -1;       // when the oldest unsent byte was gathered
};

// The layer's clock.
using base::monotonic_ms;

}  // namespace terminal
