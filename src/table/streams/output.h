// Text for a descriptor, gathered and written whole: a full non-blocking
// descriptor is waited for, and the first failure is kept, after which
// nothing more is written. A discarding output writes nothing at all (the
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

  // The errno of the first failed write; 0 while none failed.
  int failure() const { return failure_; }

 private:
  int fd_;
  bool discarding_;
  std::string buffer_;
  int failure_ = 0;
};

}  // namespace table
