// What the exit sequence needs of the handles it writes its report and its
// flushes to.
#pragma once

namespace console {

// The descriptor is a character device: a terminal, a console (or the null
// device).
bool is_character_device(int handle);

// From here on a write that cannot go anywhere (a reader that has gone, a
// file at its size limit) fails as a write: the process never ends by a
// signal that would lose its exit code.
void writes_fail_without_signals();

}  // namespace console
