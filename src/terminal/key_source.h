// The key source: bytes from the terminal, a pipe or a file in, key records
// out, in the order the bytes came. It also takes the terminal's answers to
// cursor position requests out of the stream, so that they never type keys.
#pragma once

#include <cstdint>

#include "device/device.h"
#include "terminal/encoding.h"
#include "terminal/key_decoder.h"

namespace terminal {

class KeySource {
 public:
  // wake_fd: readable when a signal wants the waiting device to look up
  // (-1: none). From a terminal, ESC before a key is Alt with that key.
  void open(int fd, bool terminal, const Encoding& encoding, int wake_fd);

  uint32_t pending();
  bool take(device::InputRecord& record);

  // Sleeps until input arrives, a signal wakes it, or the timer of a sequence
  // under way runs out. False once no input can arrive any more.
  bool pause();

  // Reads on until the terminal's cursor report arrives or timeout_ms pass;
  // the keys read meanwhile wait in order. The report is 1-based.
  bool await_cursor_report(int timeout_ms, KeyDecoder::CursorReport& report);

 private:
  static constexpr int kQueueSize = 2048;

  void push(const device::InputRecord* records, int count);
  // Reads what is waiting (waiting at most timeout ms) and decodes it.
  void pump(int timeout);
  void end_of_input();

  int fd_ = 0;
  int wake_fd_ = -1;
  bool ended_ = false;
  bool typed_since_enter_ = false;
  KeyDecoder decoder_;
  device::InputRecord queue_[kQueueSize];
  int head_ = 0;
  int count_ = 0;
};

}  // namespace terminal
