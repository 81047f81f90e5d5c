// The one write loop under every output of both commands: the terminal's
// bytes, the text channels, the table's rows and the plot files.
#pragma once

#include <string_view>

namespace base {

// All of text to the descriptor: an interrupted write goes on, and a full
// non-blocking descriptor is waited for, so nothing is dropped. False with
// errno set on a failure (EIO for a write that makes no progress, which would
// otherwise spin); what was written stays written. On Windows the descriptor's
// own handle is written with plain file writes, byte for byte, and the
// system's own code of a failure is kept as well (base/system_reason.h).
bool write_all(int fd, std::string_view text);

}  // namespace base
