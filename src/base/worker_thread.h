// Threads that compute beside the one that runs the dialogue. They take no
// asynchronous signal: a stop, a continue, a window change or an interrupt is
// handled on the dialogue's thread only, never in parallel with it.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace base {

// Every signal but the faults a thread's own instruction raises, which the
// system delivers to that thread whatever its mask.
inline sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

// Starts a thread with the asynchronous signals blocked (a new thread takes
// the mask of the one that creates it); the caller's mask is unchanged.
// Throws std::system_error as std::thread does.
template <class Function>
std::thread start_worker_thread(Function&& function) {
  const sigset_t blocked = asynchronous_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::forward<Function>(function));
}

}  // namespace base
