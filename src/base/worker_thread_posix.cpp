#include <pthread.h>
#include <signal.h>

#include <utility>

#include "base/worker_thread.h"
#include "base/x87.h"

namespace base {

namespace {

// Every signal but the faults a thread's own instruction raises, which the
// system delivers to that thread whatever its mask.
sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

}  // namespace

// A new thread takes the mask of the one that creates it: the signals are
// blocked around the creation, and the caller's mask is unchanged after it.
std::thread start_worker_thread(std::function<void()> function) {
  const sigset_t blocked = asynchronous_signals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread([function = std::move(function)] {
    x87::set_control_word();
    function();
  });
}

}  // namespace base
