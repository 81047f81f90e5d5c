#include "terminal/key_source.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/output.h"

namespace terminal {

using device::InputRecord;

void KeySource::open(int fd, bool terminal, const Encoding& encoding, int wake_fd) {
  fd_ = fd;
  wake_fd_ = wake_fd;
  decoder_.set_meta_prefix(terminal);
  if (encoding.single_byte_input) decoder_.set_single_byte_input(encoding.high_bytes);
}

uint32_t KeySource::pending() {
  if (count_ == 0) pump(0);
  return uint32_t(count_);
}

bool KeySource::take(InputRecord& record) {
  if (count_ == 0) pump(0);
  if (count_ == 0) return false;
  record = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

bool KeySource::pause() {
  if (count_ > 0) return true;
  if (ended_) return false;
  int timeout = -1;
  if (decoder_.mid_sequence()) {
    const int64_t left = decoder_.deadline() - monotonic_ms();
    timeout = left < 0 ? 0 : int(left);
  }
  pollfd wait[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  poll(wait, wake_fd_ >= 0 ? 2 : 1, timeout);  // a signal ends the wait too
  if ((wait[1].revents & POLLIN) != 0) {
    char drain[64];
    while (read(wake_fd_, drain, sizeof drain) > 0) {
    }
  }
  return true;
}

bool KeySource::await_cursor_report(int timeout_ms, KeyDecoder::CursorReport& report) {
  const int64_t until = monotonic_ms() + timeout_ms;
  for (;;) {
    if (decoder_.take_cursor_report(report)) return true;
    const int64_t left = until - monotonic_ms();
    if (left <= 0 || ended_) return false;
    // A full queue cannot take what comes before the answer: no answer then.
    if (kQueueSize - count_ < kMaxRecordsPerStep) return false;
    pump(int(left));
  }
}

void KeySource::push(const InputRecord* records, int count) {
  for (int i = 0; i < count && count_ < kQueueSize; ++i) {
    typed_since_enter_ = records[i].character != 13;
    queue_[(head_ + count_) % kQueueSize] = records[i];
    ++count_;
  }
}

void KeySource::pump(int timeout) {
  if (ended_) return;
  InputRecord records[kMaxRecordsPerStep];
  const int room = (kQueueSize - count_) / kMaxRecordsPerStep;
  pollfd wait{fd_, POLLIN, 0};
  if (room > 0 && poll(&wait, 1, timeout) > 0) {
    uint8_t bytes[512];
    const ssize_t got = read(fd_, bytes, std::min<size_t>(sizeof bytes, size_t(room)));
    if (got > 0) {
      const int64_t now = monotonic_ms();
      for (ssize_t i = 0; i < got; ++i) push(records, decoder_.feed(bytes[i], now, records));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      end_of_input();
      return;
    }
  }
  push(records, decoder_.expire(monotonic_ms(), records));
}

// The line typed so far ends as by Enter; then one empty line; then nothing.
void KeySource::end_of_input() {
  InputRecord records[kMaxRecordsPerStep];
  push(records, decoder_.finish(records));
  const InputRecord enter = device::enter_key();
  if (typed_since_enter_) push(&enter, 1);
  push(&enter, 1);
  ended_ = true;
}

}  // namespace terminal
