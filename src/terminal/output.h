// Bytes for the terminal, gathered and sent in few writes. Nothing is ever
// dropped on the way: a terminal that is not ready (a non-blocking file
// description) is waited for, an interrupted write goes on. The terminal's
// driver takes a write in pieces of 2 KiB and lets a signal end it between
// two, so a write is kept to one piece, ending where a line starts, wherever
// the lines allow.
//
// A stop ends a write that is waiting for room short, with what the driver
// had taken of it; one that had taken nothing is taken again after the
// continue, unless the continue's handler asks otherwise, as ours does (it
// then fails with EINTR). Either way the output sees the continue when the
// write returns (the continues counted, against those the device has taken
// account of): it then sends nothing more and keeps, from a line start, the
// bytes that the device sends again on a fresh line after the continue — the
// line the stop cut, whole, where it can be shown again, then every whole
// line after it. While the terminal drains slowly (writes wait), one line
// goes in each write, so that a stop can cut no line but the one being sent.
#pragma once

#include <sys/types.h>
#include <unistd.h>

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
  // A write that waits this long for the terminal says that it drains
  // slowly; so many bytes gone out with no write waiting a millisecond say
  // that it no longer does.
  static constexpr int64_t kSlowWaitUs = 5000;
  static constexpr size_t kBriskBytes = 16384;

  // The continues so far (SIGCONTs handled), read around every write.
  using ContinueCount = uint32_t (*)();
  using Writer = ssize_t (*)(int, const void*, size_t);
  // continues: null when no stop is to be looked for (a plain terminal).
  void open(int fd, ContinueCount continues = nullptr, Writer writer = ::write) {
    fd_ = fd;
    continues_ = continues;
    writer_ = writer;
  }
  // The continues the device has taken account of; one more, seen around a
  // write, cuts the send there.
  void continues_seen(uint32_t count) { continues_seen_ = count; }

  std::string& bytes() { return bytes_; }
  // A line starts at the end of what is gathered.
  void mark_line_start();
  // A line starts at offset (after the last one marked, within the bytes).
  void mark_line_start_at(size_t offset);
  // Where the last line start marked lies among the bytes gathered (0: none).
  size_t last_line_start() const { return line_starts_.empty() ? 0 : line_starts_.back(); }
  // The line starts marked after offset and up to end, as offsets from offset.
  std::vector<size_t> line_starts_within(size_t offset, size_t end) const;
  // Forgets what is gathered, unsent, and the cut.
  void clear();

  enum class Sent : uint8_t { kAll, kFailed, kCut };
  // Sends what is gathered now.
  Sent send();
  // The first of what is gathered has waited kBatchMs, or there is much of it.
  bool due(int64_t now_ms);
  // Sends the first count bytes gathered and keeps the rest.
  Sent send_first(size_t count);

  // A continue came during a send: nothing goes out until the device has
  // taken it (clear). The bytes then begin at a line start when their first
  // line is whole (offset 0 of them is then one of the lines to send again:
  // whole_lines_kept), or in the line being written.
  bool cut() const { return cut_; }
  // After a cut: the bytes up to the last line start, every line in them
  // whole and never sent, or sent in part before the stop.
  size_t whole_lines_kept() const { return cut_ ? last_line_start() : 0; }
  // After a cut: the line it cut went out in part and is not among the bytes
  // kept (its start went in an earlier send, or it cannot be shown again as
  // it was sent); the device shows it again from its cells.
  bool cut_line_dropped() const { return cut_ && cut_line_dropped_; }
  // Writes wait for the terminal: one line goes in each.
  bool draining_slowly() const { return slow_; }

 private:
  // The first count bytes, in writes of at most a piece (a line while the
  // terminal drains slowly) that end at a line start, or after a line feed,
  // where there is one within the piece.
  Sent write_pieces(size_t count);
  // The bytes from from to to in as many writes as it takes.
  Sent write_piece(size_t from, size_t to);
  // Where the next write that starts at done ends.
  size_t piece_end(size_t done, size_t count) const;
  // A continue came; at bytes_[at] the terminal's bytes end.
  Sent cut_at(size_t at);
  // Drops the first count bytes, sent.
  void drop_front(size_t count);
  bool continued() const { return continues_ != nullptr && continues_() != continues_seen_; }
  void note_wait(int64_t waited_us, size_t sent);

  int fd_ = -1;
  ContinueCount continues_ = nullptr;
  Writer writer_ = ::write;
  uint32_t continues_seen_ = 0;
  std::string bytes_;
  std::vector<size_t> line_starts_;  // ascending offsets into bytes_
  bool front_at_line_start_ = true;  // bytes_ begin where a line starts
  int64_t first_byte_ms_ = -1;       // when the oldest unsent byte was gathered
  bool cut_ = false;
  bool cut_line_dropped_ = false;
  bool slow_ = false;
  size_t brisk_bytes_ = 0;  // sent since the last write that waited
};

// The layer's clock.
using base::monotonic_ms;

}  // namespace terminal
