/*
 * Turns the bytes of a file or pipe into key records held in a ring buffer. Both pending and take
 * call pump, but only when the ring is empty; pump reads, decodes and queues. Once input ends, the
 * closing records are queued and pump does nothing more.
 */
#include "windows_console/byte_keys.h"

#include <algorithm>

namespace windows_console {

using device::InputRecord;

void ByteKeys::open(HANDLE handle) {
  handle_ = handle;
  pipe_ = ::GetFileType(handle) == FILE_TYPE_PIPE;
  decoder_.set_meta_prefix(false);  // ESC is the Escape key unless a key sequence follows
}

uint32_t ByteKeys::pending() {
  if (count_ == 0) pump();
  return uint32_t(count_);
}

bool ByteKeys::take(InputRecord& record) {
  if (count_ == 0) pump();
  if (count_ == 0) return false;
  record = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

void ByteKeys::push(const InputRecord* records, int count) {
  for (int i = 0; i < count && count_ < kQueueSize; ++i) {
    typed_since_enter_ = records[i].character != 13;
    // The slot wraps: with head_ 2047 and count_ 2, the record goes to slot 1.
    queue_[(head_ + count_) % kQueueSize] = records[i];
    ++count_;
  }
}

int64_t ByteKeys::readable() const {
  if (!pipe_) return 1;
  DWORD waiting = 0;
  if (!::PeekNamedPipe(handle_, nullptr, 0, nullptr, &waiting, nullptr)) return -1;
  return waiting;
}

void ByteKeys::pump() {
  if (ended_) return;
  InputRecord records[terminal::kMaxRecordsPerStep];
  // Every byte read types at most one record, and what the decoder holds
  // from before at most kMaxRecordsPerStep.
  const int room = kQueueSize - count_ - terminal::kMaxRecordsPerStep;
  const int64_t waiting = readable();
  if (waiting < 0) {
    end_of_input();
    return;
  }
  // With nothing waiting, ReadFile on a pipe would block until its writer sends something.
  if (room > 0 && waiting > 0) {
    uint8_t bytes[512];
    // Without a pipe, waiting is 1, so each pump reads a single byte.
    const DWORD want = DWORD(std::min<int64_t>({int64_t(sizeof bytes), int64_t(room), waiting}));
    DWORD got = 0;
    if (!::ReadFile(handle_, bytes, want, &got, nullptr) || got == 0) {
      end_of_input();
      return;
    }
    const int64_t now = int64_t(::GetTickCount64());
    for (DWORD i = 0; i < got; ++i) push(records, decoder_.feed(bytes[i], now, records));
  }
  push(records, decoder_.expire(int64_t(::GetTickCount64()), records));
}

void ByteKeys::end_of_input() {
  InputRecord records[terminal::kMaxRecordsPerStep];
  // The decoder's leftovers go first, since they can set typed_since_enter_. If the last record is
  // not character 13, two Enters follow, otherwise one.
  push(records, decoder_.finish(records));
  const InputRecord enter = device::enter_key();
  if (typed_since_enter_) push(&enter, 1);
  push(&enter, 1);
  ended_ = true;
}

}  // namespace windows_console
