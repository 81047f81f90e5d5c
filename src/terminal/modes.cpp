#include "terminal/modes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace terminal {

namespace {

// What a signal handler needs, kept where it can read it safely.
struct termios saved_modes;
struct termios key_modes;
volatile sig_atomic_t key_mode_wanted = 0;  // the run uses key mode: it returns after a stop
volatile sig_atomic_t key_mode_on = 0;
volatile sig_atomic_t screen_output_on = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
int key_fd = -1;
int screen_fd = -1;
int event_pipe[2] = {-1, -1};

// Every signal whose default action ends the process: the interrupts, the
// other terminating ones (a closed pipe, timers, limits) and the faults.
constexpr int kRestoredSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// Puts the terminal's input modes back. Async-signal-safe.
void leave_key_mode() {
  if (key_mode_on) {
    key_mode_on = 0;
    tcsetattr(key_fd, TCSANOW, &saved_modes);
  }
}

// The flag goes up before the change: a fatal signal in between then
// restores the modes all the same.
void resume_key_mode() {
  if (key_mode_wanted && !key_mode_on) {
    key_mode_on = 1;
    if (tcsetattr(key_fd, TCSANOW, &key_modes) != 0) key_mode_on = 0;
  }
}

void record_event(volatile sig_atomic_t& flag) {
  flag = 1;
  if (event_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(event_pipe[1], &byte, 1);
  }
}

void on_fatal_signal(int number) {
  const int saved_errno = errno;
  leave_key_mode();
  if (screen_output_on) {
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
  record_event(resized);
  errno = saved_errno;
}

// After a stop (or a SIGCONT that came without one): key mode back, and the
// screen looks up where the shell left the cursor.
void on_continue(int) {
  const int saved_errno = errno;
  resume_key_mode();
  record_event(continued);
  errno = saved_errno;
}

void catch_signal(int number, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

// A stop from outside (Ctrl-Z itself arrives as a byte): the shell gets the
// terminal back in its own modes; on_continue brings key mode back. Where a
// stop does not apply (an orphaned process group) the signal is discarded
// and the run simply goes on.
void on_stop_signal(int) {
  const int saved_errno = errno;
  leave_key_mode();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  catch_signal(SIGTSTP, on_stop_signal, 0);
  resume_key_mode();  // when the continue was not seen (SIGCONT ignored)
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
  resume_key_mode();
  if (!key_mode_on) {
    key_mode_wanted = 0;
    return false;
  }
  return true;
}

void restore_modes() {
  key_mode_wanted = 0;
  leave_key_mode();
}

void install_signal_handlers(int screen) {
  screen_fd = screen;
  if (event_pipe[0] < 0 && pipe2(event_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    event_pipe[0] = event_pipe[1] = -1;
  }
  for (int number : kRestoredSignals) install_fatal_handler(number, false);
  for (int number : kFaultSignals) install_fatal_handler(number, true);
  if (has_default_action(SIGTSTP)) catch_signal(SIGTSTP, on_stop_signal, 0);
  if (has_default_action(SIGCONT)) catch_signal(SIGCONT, on_continue, SA_RESTART);
  if (has_default_action(SIGWINCH)) catch_signal(SIGWINCH, on_window_change, SA_RESTART);
}

void note_screen_output() { screen_output_on = 1; }

TerminalEvents take_events() {
  // Asked before every screen request: flags only, no system call. The wait
  // that the event pipe woke drains it.
  TerminalEvents events;
  if (resized) {
    resized = 0;
    events.resized = true;
  }
  if (continued) {
    continued = 0;
    events.continued = true;
  }
  return events;
}

int event_fd() { return event_pipe[0]; }

}  // namespace terminal
