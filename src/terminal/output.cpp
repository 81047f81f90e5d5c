/*
 * Gathers bytes for a descriptor and sends them in pieces cut at line boundaries. The caller
 * appends to the string and marks line starts; both ways of sending go through write_pieces, then
 * drop the bytes covered even if the write failed.
 */
#include "terminal/output.h"

#include <string_view>
#include <vector>

#include "base/write_all.h"

namespace terminal {

bool TerminalOutput::due(int64_t now_ms) {
  if (bytes_.empty()) return false;
  // The batch clock starts at the first check that finds bytes, not when they are appended.
  if (first_byte_ms_ < 0) first_byte_ms_ = now_ms;
  return now_ms - first_byte_ms_ >= kBatchMs || bytes_.size() >= kBatchBytes;
}

void TerminalOutput::mark_line_start() {
  if (line_starts_.empty() || line_starts_.back() < bytes_.size())
    line_starts_.push_back(bytes_.size());
}

void TerminalOutput::clear() {
  bytes_.clear();
  line_starts_.clear();
}

bool TerminalOutput::write_pieces(size_t count) {
  const std::string_view bytes(bytes_.data(), count);
  auto start = line_starts_.begin();
  size_t done = 0;
  while (count - done > kPieceBytes) {
    const size_t limit = done + kPieceBytes;
    size_t cut = 0;
    // With 5000 bytes and starts at 1500 and 3000, the writes end at 1500, 3000 and 5000.
    for (; start != line_starts_.end() && *start <= limit; ++start)
      if (*start > done) cut = *start;
    if (cut == 0) {
      const size_t feed = bytes.rfind('\n', limit - 1);
      if (feed != std::string_view::npos && feed >= done) cut = feed + 1;
    }
    // A line longer than a piece goes in one write.
    if (cut == 0) cut = start != line_starts_.end() && *start < count ? *start : count;
    if (!base::write_all(fd_, bytes.substr(done, cut - done))) return false;
    done = cut;
  }
  return base::write_all(fd_, bytes.substr(done));
}

bool TerminalOutput::send_first(size_t count) {
  if (count >= bytes_.size()) return send();
  const bool sent = write_pieces(count);
  bytes_.erase(0, count);
  // A start exactly at count would become offset 0, which last_line_start uses for none.
  std::erase_if(line_starts_, [count](size_t at) { return at <= count; });
  for (size_t& at : line_starts_) at -= count;
  first_byte_ms_ = monotonic_ms();
  return sent;
}

bool TerminalOutput::send() {
  first_byte_ms_ = -1;
  if (bytes_.empty()) return true;
  const bool sent = write_pieces(bytes_.size());
  clear();
  return sent;
}

}  // namespace terminal
