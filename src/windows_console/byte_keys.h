// Keys from a file or a pipe on standard input: its bytes in, key records
// out, read as the Linux build reads a file or a pipe (the same decoder, with
// UTF-8 for the characters beyond ASCII), and ending as it ends: the line
// typed so far ends as by Enter, one empty line follows, then nothing.
#pragma once

#include <windows.h>

#include <cstdint>

#include "device/keys.h"
#include "terminal/key_decoder.h"

namespace windows_console {

class ByteKeys {
 public:
  void open(HANDLE handle);

  // Reads what is waiting, never waiting for more.
  uint32_t pending();
  bool take(device::InputRecord& record);
  // Nothing is queued and no byte can ever arrive again.
  bool ended() const { return ended_ && count_ == 0; }

 private:
  static constexpr int kQueueSize = 2048;

  void push(const device::InputRecord* records, int count);
  void pump();
  // A pipe's waiting bytes, or -1 once its writer has gone; a file or a
  // device reads at once.
  int64_t readable() const;
  void end_of_input();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool pipe_ = false;
  bool ended_ = false;
  bool typed_since_enter_ = false;
  terminal::KeyDecoder decoder_;
  device::InputRecord queue_[kQueueSize];
  int head_ = 0;
  int count_ = 0;
};

}  // namespace windows_console
