#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "table/files/ending_signals.h"

namespace table {

namespace {

// What the handler reads: a file by its name in a folder, for each slot. The
// rest is written before set is, and read after it (another thread's handler
// may read it).
struct PendingRemoval {
  char name[PATH_MAX + 1];
  int folder = AT_FDCWD;
  FileIdentity file;
  std::atomic<bool> set = false;
};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");
constexpr int kSlots = 4;
PendingRemoval pending[kSlots];
std::atomic<bool> slot_taken[kSlots];
std::atomic<const char*> first_bytes = nullptr;
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");

// Every signal whose default action ends the process, except the faults a
// bug raises in the process itself (the sanitizers report those).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGPIPE,
                                  SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2, SIGXCPU,
                                  SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};

void clean_up_and_end(int signal_number) {
  if (const char* bytes = first_bytes.load()) {
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, bytes, std::strlen(bytes));
  }
  for (const PendingRemoval& removal : pending)
    if (removal.set.load(std::memory_order_acquire))
      remove_own_file(removal.folder, removal.name, removal.file);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void catch_ending_signal(int signal_number) {
  struct sigaction action;
  if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = clean_up_and_end;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_cleanup() {
  for (int signal_number : kEndingSignals) catch_ending_signal(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    catch_ending_signal(signal_number);
  ::signal(SIGXFSZ, SIG_IGN);
}

void ErasureOnSignal::shown() { first_bytes.store(bytes_); }

void ErasureOnSignal::erased() { first_bytes.store(nullptr); }

void remove_own_file(int folder, const char* name, FileIdentity file) {
  struct stat named;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.device &&
      named.st_ino == file.inode)
    ::unlinkat(folder, name, 0);
}

bool RemovalOnSignal::set(int folder, const char* name, FileIdentity file) {
  if (slot_ < 0) {
    for (int slot = 0; slot < kSlots && slot_ < 0; ++slot) {
      bool free = false;
      if (slot_taken[slot].compare_exchange_strong(free, true)) slot_ = slot;
    }
    if (slot_ < 0) return false;
  }
  PendingRemoval& removal = pending[slot_];
  // A handler that runs meanwhile on this thread sees no name. A slot is set
  // once each time it is taken, so no other thread's handler reads it now.
  removal.set.store(false);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (std::strlen(name) > PATH_MAX) return false;
  std::strcpy(removal.name, name);
  removal.folder = folder;
  removal.file = file;
  removal.set.store(true, std::memory_order_release);
  return true;
}

void RemovalOnSignal::clear() {
  if (slot_ >= 0) pending[slot_].set.store(false, std::memory_order_release);
}

void RemovalOnSignal::release() {
  clear();
  if (slot_ >= 0) slot_taken[slot_] = false;
  slot_ = -1;
}

namespace {

// How many SignalsHeld a thread has, and the signals it let come before the
// first.
thread_local int signals_held = 0;
thread_local sigset_t signals_before;

}  // namespace

SignalsHeld::SignalsHeld() {
  if (signals_held++ > 0) return;
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &signals_before);
}

SignalsHeld::~SignalsHeld() {
  if (--signals_held > 0) return;
  ::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
}

}  // namespace table
