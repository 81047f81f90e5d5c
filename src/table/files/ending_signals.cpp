#include "table/files/ending_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace table {

namespace {

// What the handler reads: a file by its name in a folder, for each slot. The
// rest is written before set is, and read after it (another thread's handler
// may read it).
struct PendingRemoval {
  char name[PATH_MAX + 1];
  int folder = AT_FDCWD;
  dev_t device = 0;
  ino_t inode = 0;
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
      remove_own_file(removal.folder, removal.name, removal.device, removal.inode);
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

void remove_own_file(int folder, const char* name, dev_t device, ino_t inode) {
  struct stat named;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == device &&
      named.st_ino == inode)
    ::unlinkat(folder, name, 0);
}

bool RemovalOnSignal::set(int folder, const char* name, dev_t device, ino_t inode) {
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
  removal.device = device;
  removal.inode = inode;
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

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace table
