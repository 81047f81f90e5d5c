/*
 * Writes the bytes unchanged and turns a failed write into its system code.
 */
#include "base/system_reason.h"
#include "base/write_all.h"
#include "table/streams/stream_write.h"

namespace table {

int write_stream(int fd, std::string_view text) {
  return base::write_all(fd, text) ? 0 : base::last_system_failure();
}

}  // namespace table
