// The one way the table command's text leaves for standard output and
// standard error: whole, or up to the first failure.
//
// On Windows a console takes the text as its own characters (the UTF-8 read
// as UTF-16), so that it shows right whatever the console's code pages; the
// one escape sequence the command sends, ESC [ K (erase to the end of the
// line, streams/progress.h), becomes the console call that does it, so that
// no console mode needs to change. CR and LF are the console's own. A file or
// a pipe takes the bytes as they are, on both systems.
#pragma once

#include <string_view>

namespace table {

// 0, or the code of the failure, for base::system_reason.
int write_stream(int fd, std::string_view text);

}  // namespace table
