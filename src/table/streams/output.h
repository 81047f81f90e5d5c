// Text for a descriptor, gathered and written whole (streams/stream_write.h):
// a full non-blocking descriptor is waited for, and the first failure is
// kept, after which nothing more is written. A discarding output writes nothing at all (the
// rows, while a plot takes standard output).
#pragma once

#include <string>
#include <string_view>

namespace table {

class Output {
 public:
  explicit Output(int fd, bool discarding = false) : fd_(fd), discarding_(discarding) {}

  std::string& buffer() { return buffer_; }

  // The text, and all gathered before it, written now.
  void write(std::string_view text);
  void flush();

  // The code of the first failed write (base/system_reason.h); 0 while none
  // failed.
  int failure() const { return failure_; }

 private:
  int fd_;
  bool discarding_;
  std::string buffer_;
  int failure_ = 0;
};

}  // namespace table
