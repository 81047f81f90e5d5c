#include "table/streams/output.h"

#include <cerrno>

#include "base/write_all.h"

namespace table {

void Output::write(std::string_view text) {
  buffer_ += text;
  flush();
}

void Output::flush() {
  if (!discarding_ && failure_ == 0 && !base::write_all(fd_, buffer_)) failure_ = errno;
  buffer_.clear();
}

}  // namespace table
