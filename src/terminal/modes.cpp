#include "terminal/modes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/monotonic_clock.h"

namespace terminal {

namespace {

// What a signal handler needs, kept where it can read it safely.
struct termios saved_modes;
struct termios key_modes;
volatile sig_atomic_t key_mode_wanted = 0;  // the run uses key mode: it returns after a stop
// Up whenever key mode may be in effect: it goes up before key mode is set
// and down only once the modes are back, so a fatal signal at any point in
// between restores them.
volatile sig_atomic_t key_mode_on = 0;
volatile sig_atomic_t screen_output_on = 0;
volatile sig_atomic_t cancel_on_fatal = 0;
volatile sig_atomic_t stops_deferred = 0;
int key_fd = -1;
int screen_fd = -1;
int event_pipe[2] = {-1, -1};

// Counted, not flagged: an event recorded while the device takes the last
// ones is never lost. Only handlers count up, on one thread, one at a time.
std::atomic<uint32_t> resizes{0};
std::atomic<uint32_t> continues{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "counted in signal handlers");
std::atomic<long long> answers_until{0};
static_assert(std::atomic<long long>::is_always_lock_free, "read in signal handlers");
// A stop asked for and not yet carried out. A continue cancels it, as the
// system cancels a stop signal still pending when SIGCONT comes.
volatile sig_atomic_t stop_pending = 0;

// Every signal whose default action ends the process: the interrupts, the
// other terminating ones (a closed pipe, timers, limits) and the faults.
constexpr int kRestoredSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
constexpr int kEventSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// Puts the terminal's input modes back. Async-signal-safe.
void leave_key_mode() {
  if (key_mode_on) {
    tcsetattr(key_fd, TCSANOW, &saved_modes);
    key_mode_on = 0;
  }
}

void set_key_mode() {
  if (!key_mode_wanted) return;
  key_mode_on = 1;
  if (tcsetattr(key_fd, TCSANOW, &key_modes) != 0) key_mode_on = 0;
}

// Wakes a device that waits for a key.
void wake_device() {
  if (event_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(event_pipe[1], &byte, 1);
  }
}

void record_event(std::atomic<uint32_t>& count) {
  count.fetch_add(1, std::memory_order_relaxed);
  wake_device();
}

// Reads and drops what the terminal sends until the answer due has come
// (it ends in R) or the wait is over. Key mode is still on, so every read
// returns what has come. Async-signal-safe.
void drop_answers_due() {
  const long long until = answers_until.load(std::memory_order_relaxed);
  if (!key_mode_on || until == 0) return;
  long long now = base::monotonic_ms();
  const long long end = std::min(until, now + kAnswerWaitMs);
  for (; now < end; now = base::monotonic_ms()) {
    pollfd ready{key_fd, POLLIN, 0};
    const int got = poll(&ready, 1, int(end - now));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || (ready.revents & POLLIN) == 0) return;
    char bytes[256];
    const ssize_t length = read(key_fd, bytes, sizeof bytes);
    if (length <= 0) return;
    if (std::memchr(bytes, 'R', size_t(length)) != nullptr) return;
  }
}

void on_fatal_signal(int number) {
  const int saved_errno = errno;
  drop_answers_due();
  leave_key_mode();
  if (screen_output_on && cancel_on_fatal) {
    screen_output_on = 0;
    const char cancel = 0x18;
    [[maybe_unused]] ssize_t ignored = write(screen_fd, &cancel, 1);
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND: the raised signal, delivered
  // once this handler returns, ends the process the default way.
  raise(number);
}

void on_window_change(int) {
  const int saved_errno = errno;
  record_event(resizes);
  errno = saved_errno;
}

// After a stop (or a SIGCONT that came without one). Whatever stopped the
// process (a SIGSTOP, a debugger), the device sets key mode again and starts
// a fresh line before it sends anything more. Installed without SA_RESTART:
// a write that the stop caught before it had taken anything then fails with
// EINTR instead of being taken again, so that the output sees the continue
// before the bytes go out (one that had taken part of them returns short).
void on_continue(int) {
  const int saved_errno = errno;
  stop_pending = 0;
  record_event(continues);
  errno = saved_errno;
}

// The set every handler blocks while it runs: all the signals handled here.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kRestoredSignals) sigaddset(&set, number);
  for (int number : kFaultSignals) sigaddset(&set, number);
  for (int number : kEventSignals) sigaddset(&set, number);
  return set;
}

void catch_signal(int number, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = handled_signals();
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

void on_stop_signal(int);

// Stopped here until continued; in an orphaned process group the kernel
// discards the stop and the run simply goes on. With only_if_pending, a
// deferred stop that a continue has cancelled meanwhile does not stop.
void stop_with_default_action(bool only_if_pending) {
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  if (!only_if_pending || stop_pending) {
    stop_pending = 0;
    raise(SIGTSTP);
  }
  catch_signal(SIGTSTP, on_stop_signal, 0);
}

// A stop from outside (Ctrl-Z itself arrives as a byte). While the device
// looks often, it stops at its next look; otherwise the shell gets its modes
// and the process stops here.
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (stops_deferred) {
    stop_pending = 1;
    wake_device();
  } else {
    leave_key_mode();
    stop_with_default_action(false);
    set_key_mode();
  }
  errno = saved_errno;
}

// An ignored signal stays ignored (e.g. under nohup). A fault signal that
// already has a handler (a sanitizer's) keeps it.
void install_fatal_handler(int number, bool only_over_default) {
  struct sigaction previous;
  if (sigaction(number, nullptr, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) return;
  if (only_over_default &&
      ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL))
    return;
  catch_signal(number, on_fatal_signal, SA_RESETHAND);
}

bool has_default_action(int number) {
  struct sigaction previous;
  return sigaction(number, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0 &&
         previous.sa_handler == SIG_DFL;
}

bool taken(std::atomic<uint32_t>& count, uint32_t& seen) {
  const uint32_t now = count.load(std::memory_order_relaxed);
  if (now == seen) return false;
  seen = now;
  return true;
}

}  // namespace

// Key by key, no echo. Ctrl-S, Ctrl-Y, Ctrl-Z, Ctrl-V and Ctrl-O arrive as
// bytes (no flow control, no suspend keys, no IEXTEN); Ctrl-C and Ctrl-\ keep
// their interrupt meaning (ISIG stays). CR arrives as CR. Output processing is
// left as it was.
bool enter_key_mode(int fd) {
  if (tcgetattr(fd, &saved_modes) != 0) return false;
  struct termios modes = saved_modes;
  modes.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  key_modes = modes;
  key_fd = fd;
  key_mode_wanted = 1;
  set_key_mode();
  if (!key_mode_on) {
    key_mode_wanted = 0;
    return false;
  }
  return true;
}

void reapply_key_mode() { set_key_mode(); }

void restore_modes() {
  key_mode_wanted = 0;
  stops_deferred = 0;
  leave_key_mode();
}

void install_signal_handlers(int screen, bool cancel) {
  screen_fd = screen;
  cancel_on_fatal = cancel ? 1 : 0;
  if (event_pipe[0] < 0 && pipe2(event_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    event_pipe[0] = event_pipe[1] = -1;
  }
  for (int number : kRestoredSignals) install_fatal_handler(number, false);
  for (int number : kFaultSignals) install_fatal_handler(number, true);
  if (has_default_action(SIGTSTP)) catch_signal(SIGTSTP, on_stop_signal, 0);
  if (has_default_action(SIGCONT)) catch_signal(SIGCONT, on_continue, 0);
  if (has_default_action(SIGWINCH)) catch_signal(SIGWINCH, on_window_change, SA_RESTART);
}

void note_screen_output() { screen_output_on = 1; }

void expect_answers_until(long long monotonic_ms) {
  answers_until.store(monotonic_ms, std::memory_order_relaxed);
}

void defer_stops(bool on) { stops_deferred = on ? 1 : 0; }

void stop_now() {
  leave_key_mode();
  stop_with_default_action(true);
}

TerminalEvents take_events() {
  // Asked at every look of the device: loads only, no system call. The wait
  // that the event pipe woke drains it.
  static uint32_t seen_resizes = 0;
  static uint32_t seen_continues = 0;
  TerminalEvents events;
  events.resized = taken(resizes, seen_resizes);
  events.continued = taken(continues, seen_continues);
  events.continues = seen_continues;
  events.stop_requested = stop_pending != 0;
  return events;
}

uint32_t continues_so_far() { return continues.load(std::memory_order_relaxed); }

int event_fd() { return event_pipe[0]; }

}  // namespace terminal
