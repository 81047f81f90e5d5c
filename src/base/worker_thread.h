// Threads that compute beside the one that runs the dialogue.
#pragma once

#include <functional>
#include <thread>

namespace base {

// Starts a thread that runs function. The thread owns its arithmetic state:
// before anything else it sets the x87 control word the program runs with,
// whatever the system starts a thread with (Windows starts one at 53-bit
// precision, and a thread library may reset it again). Where the system has
// signals, it takes no asynchronous one: a stop, a continue, a window change
// or an interrupt is handled on the dialogue's thread only, never in parallel
// with it. Throws std::system_error as std::thread does.
std::thread start_worker_thread(std::function<void()> function);

}  // namespace base
