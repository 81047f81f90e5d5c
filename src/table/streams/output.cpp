/*
 * Writes the gathered text at each flush, emptying the buffer even when discarding or after a
 * failure.
 */
#include "table/streams/output.h"

#include "table/streams/stream_write.h"

namespace table {

void Output::write(std::string_view text) {
  buffer_ += text;
  flush();
}

void Output::flush() {
  if (!discarding_ && failure_ == 0) failure_ = write_stream(fd_, buffer_);
  buffer_.clear();
}

}  // namespace table
