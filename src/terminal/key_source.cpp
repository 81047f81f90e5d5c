/*
 * Turns bytes read from a descriptor into key records held in a ring queue, and keeps the
 * terminal's cursor reports out of it. pump does the reading: each byte goes through the decoder,
 * the records it completes go to push, and take_answer then looks for a finished report. pending
 * and take pump without waiting when the queue is empty, while pause only sleeps and decodes
 * nothing. The send times of the queries, oldest first, decide how long the decoder awaits an
 * answer and when the terminal counts as silent.
 */
#include "terminal/key_source.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "terminal/output.h"

namespace terminal {

using device::InputRecord;

void KeySource::open(int fd, bool terminal, const base::Encoding& encoding, int wake_fd) {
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
  // Awake when a sequence's timer runs out, and when the oldest query out
  // is given up: an idle prompt learns then that the terminal is silent.
  if (queries_out_ > 0) expire_queries(monotonic_ms());
  int64_t wake = -1;
  if (decoder_.mid_sequence()) wake = decoder_.deadline();
  if (queries_out_ > 0) {
    const int64_t given_up = query_ms_[0] + kLateAnswerMs;
    wake = wake < 0 ? given_up : std::min(wake, given_up);
  }
  int timeout = -1;
  if (wake >= 0) {
    const int64_t left = wake - monotonic_ms();
    // A time already past becomes 0, since a negative timeout would make poll wait without limit.
    timeout = left < 0 ? 0 : int(left);
  }
  pollfd wait[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  poll(wait, wake_fd_ >= 0 ? 2 : 1, timeout);  // a signal ends the wait too
  // With no wake descriptor poll gets one entry, and wait[1].revents keeps its initial 0. The
  // drain loop ends only when read returns 0 or fails, so the descriptor must be non-blocking.
  if ((wait[1].revents & POLLIN) != 0) {
    char drain[64];
    while (read(wake_fd_, drain, sizeof drain) > 0) {
    }
  }
  return true;
}

void KeySource::query_sent() {
  if (queries_out_ == kMaxQueries) {
    std::copy(query_ms_ + 1, query_ms_ + kMaxQueries, query_ms_);
    --queries_out_;
  }
  const int64_t now = monotonic_ms();
  query_ms_[queries_out_++] = now;
  answered_ = false;
  decoder_.expect_cursor_report(now + kLateAnswerMs);
}

bool KeySource::terminal_answers() {
  if (queries_out_ > 0) expire_queries(monotonic_ms());
  return !silent_;
}

void KeySource::forget_queries() {
  queries_out_ = 0;
  answered_ = false;
  decoder_.expect_cursor_report(0);
}

void KeySource::drain_answers(int timeout_ms) {
  KeyDecoder::CursorReport ignored;
  if (queries_out_ > 0) await_cursor_report(timeout_ms, ignored);
}

// Times ascend, so the count stops at the first query still young enough. With queries sent at 400
// and 900 and now_ms 2000, the first (1600 old) goes, the second (1100 old) stays, and the decoder
// awaits an answer until 2400.
void KeySource::expire_queries(int64_t now_ms) {
  int expired = 0;
  while (expired < queries_out_ && now_ms - query_ms_[expired] >= kLateAnswerMs) ++expired;
  if (expired > 0) {
    if (!ever_answered_) silent_ = true;
    std::copy(query_ms_ + expired, query_ms_ + queries_out_, query_ms_);
    queries_out_ -= expired;
  }
  decoder_.expect_cursor_report(queries_out_ > 0 ? query_ms_[queries_out_ - 1] + kLateAnswerMs : 0);
}

void KeySource::take_answer() {
  KeyDecoder::CursorReport report;
  // The report is taken before the count is tested, so one that matches no query is still cleared
  // from the decoder.
  if (!decoder_.take_cursor_report(report) || queries_out_ == 0) return;
  ever_answered_ = true;
  silent_ = false;
  std::copy(query_ms_ + 1, query_ms_ + queries_out_, query_ms_);
  // With three queries out, the first two answers only shift the times down; the third brings the
  // count to 0 and is kept.
  if (--queries_out_ == 0) {
    answered_ = true;
    answer_ = report;
    decoder_.expect_cursor_report(0);
  }
}

bool KeySource::await_cursor_report(int timeout_ms, KeyDecoder::CursorReport& report) {
  const int64_t until = monotonic_ms() + timeout_ms;
  for (;;) {
    if (answered_) {
      answered_ = false;
      report = answer_;
      return true;
    }
    const int64_t left = until - monotonic_ms();
    if (left <= 0 || ended_ || queries_out_ == 0) return false;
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
  // Every byte read types at most one record, and what the decoder holds
  // from before at most kMaxRecordsPerStep.
  const int room = kQueueSize - count_ - kMaxRecordsPerStep;
  pollfd wait{fd_, POLLIN, 0};
  if (queries_out_ > 0) expire_queries(monotonic_ms());
  // With 2000 records queued, room is 2048 - 2000 - 16 = 32, so at most 32 bytes are read. From
  // 2032 records on nothing is read, and the input waits in the descriptor.
  if (room > 0 && poll(&wait, 1, timeout) > 0) {
    uint8_t bytes[512];
    const ssize_t got = read(fd_, bytes, std::min<size_t>(sizeof bytes, size_t(room)));
    if (got > 0) {
      const int64_t now = monotonic_ms();
      // The poll may have outlasted a query, so the decoder's limit is renewed before these bytes
      // are fed.
      if (queries_out_ > 0) expire_queries(now);
      for (ssize_t i = 0; i < got; ++i) {
        push(records, decoder_.feed(bytes[i], now, records));
        take_answer();
      }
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
  // Input ending in "ab" yields a, b, Enter, Enter; input whose last record was an Enter gets just
  // one more.
  if (typed_since_enter_) push(&enter, 1);
  push(&enter, 1);
  ended_ = true;
}

}  // namespace terminal
