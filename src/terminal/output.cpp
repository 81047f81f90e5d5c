#include "terminal/output.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace terminal {

namespace {

int64_t monotonic_us() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Bytes that show the same wherever a line starts: glyphs, CR, LF, BS and
// the moves and erasures along a row. A move up, an erasure below or a
// query would act on what the shell wrote.
bool shows_again_anywhere(std::string_view bytes) {
  for (size_t at = bytes.find('\x1b'); at != std::string_view::npos;
       at = bytes.find('\x1b', at + 1)) {
    size_t final = at + 1;
    if (final >= bytes.size() || bytes[final] != '[') return false;
    ++final;
    while (final < bytes.size() && bytes[final] >= '0' && bytes[final] <= '9') ++final;
    if (final >= bytes.size()) return false;
    const char kind = bytes[final];
    if (kind != 'K' && kind != 'C' && kind != 'D') return false;
  }
  return true;
}

}  // namespace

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

void TerminalOutput::mark_line_start_at(size_t offset) {
  if (offset > bytes_.size()) return;
  if (line_starts_.empty() || line_starts_.back() < offset) line_starts_.push_back(offset);
}

std::vector<size_t> TerminalOutput::line_starts_within(size_t offset, size_t end) const {
  std::vector<size_t> starts;
  for (size_t at : line_starts_)
    if (at > offset && at <= end) starts.push_back(at - offset);
  return starts;
}

void TerminalOutput::clear() {
  bytes_.clear();
  line_starts_.clear();
  front_at_line_start_ = false;
  cut_ = false;
  cut_line_dropped_ = false;
}

void TerminalOutput::drop_front(size_t count) {
  const bool at_start = count == 0
                            ? front_at_line_start_
                            : std::binary_search(line_starts_.begin(), line_starts_.end(), count);
  bytes_.erase(0, count);
  std::erase_if(line_starts_, [count](size_t at) { return at <= count; });
  for (size_t& at : line_starts_) at -= count;
  front_at_line_start_ = at_start;
}

void TerminalOutput::note_wait(int64_t waited_us, size_t sent) {
  if (waited_us >= kSlowWaitUs) {
    slow_ = true;
    brisk_bytes_ = 0;
  } else if (waited_us >= 1000) {
    brisk_bytes_ = 0;
  } else if (slow_ && (brisk_bytes_ += sent) >= kBriskBytes) {
    slow_ = false;
    brisk_bytes_ = 0;
  }
}

TerminalOutput::Sent TerminalOutput::cut_at(size_t at) {
  // The line the stop cut: from the last line start at or before the cut to
  // the next one. Cut inside, it goes again whole where it shows the same on
  // any line; cut at its start, it has not gone at all.
  const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), at);
  size_t start = 0;
  bool has_start = front_at_line_start_;
  if (next != line_starts_.begin()) {
    start = *(next - 1);
    has_start = true;
  }
  size_t keep = bytes_.size();  // nothing kept: the cut fell in the line being written
  if (has_start && start == at) {
    keep = start;
  } else if (next != line_starts_.end()) {
    const std::string_view line(bytes_.data() + start, *next - start);
    keep = has_start && shows_again_anywhere(line) ? start : *next;
  }
  cut_line_dropped_ = keep != start || !has_start;
  if (keep == bytes_.size()) {
    bytes_.clear();
    line_starts_.clear();
    front_at_line_start_ = false;
  } else {
    drop_front(keep);
  }
  cut_ = true;
  first_byte_ms_ = -1;
  return Sent::kCut;
}

size_t TerminalOutput::piece_end(size_t done, size_t count) const {
  const std::string_view bytes(bytes_.data(), count);
  auto start = std::upper_bound(line_starts_.begin(), line_starts_.end(), done);
  if (slow_) {
    // One line: to the next line start, else past the next line feed.
    if (start != line_starts_.end() && *start <= count) return *start;
    const size_t feed = bytes.find('\n', done);
    return feed == std::string_view::npos ? count : feed + 1;
  }
  if (count - done <= kPieceBytes) return count;
  const size_t limit = done + kPieceBytes;
  size_t cut = 0;
  for (; start != line_starts_.end() && *start <= limit; ++start) cut = *start;
  if (cut == 0) {
    const size_t feed = bytes.rfind('\n', limit - 1);
    if (feed != std::string_view::npos && feed >= done) cut = feed + 1;
  }
  // A line longer than a piece goes in one write.
  if (cut == 0) cut = start != line_starts_.end() && *start < count ? *start : count;
  return cut;
}

TerminalOutput::Sent TerminalOutput::write_piece(size_t from, size_t to) {
  const int64_t began = monotonic_us();
  size_t at = from;
  while (at < to) {
    if (continued()) return cut_at(at);
    const ssize_t written = writer_(fd_, bytes_.data() + at, to - at);
    const int error = errno;
    if (continued()) return cut_at(written > 0 ? at + size_t(written) : at);
    if (written > 0) {
      at += size_t(written);
      continue;
    }
    if (written == 0) {
      errno = EIO;  // no progress, which would otherwise spin
      return Sent::kFailed;
    }
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      errno = error;
      return Sent::kFailed;
    }
    struct pollfd ready = {fd_, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return Sent::kFailed;
  }
  note_wait(monotonic_us() - began, to - from);
  return Sent::kAll;
}

TerminalOutput::Sent TerminalOutput::write_pieces(size_t count) {
  for (size_t done = 0; done < count;) {
    const size_t end = piece_end(done, count);
    const Sent sent = write_piece(done, end);
    if (sent != Sent::kAll) return sent;
    done = end;
  }
  return Sent::kAll;
}

TerminalOutput::Sent TerminalOutput::send_first(size_t count) {
  if (count >= bytes_.size()) return send();
  if (cut_) return Sent::kCut;
  const Sent sent = write_pieces(count);
  if (sent == Sent::kCut) return sent;
  drop_front(count);
  first_byte_ms_ = monotonic_ms();
  return sent;
}

TerminalOutput::Sent TerminalOutput::send() {
  if (cut_) return Sent::kCut;
  first_byte_ms_ = -1;
  if (bytes_.empty()) return Sent::kAll;
  const Sent sent = write_pieces(bytes_.size());
  if (sent == Sent::kCut) return sent;
  const bool ends_at_line_start = !line_starts_.empty() && line_starts_.back() == bytes_.size();
  clear();
  front_at_line_start_ = ends_at_line_start;
  return sent;
}

}  // namespace terminal
