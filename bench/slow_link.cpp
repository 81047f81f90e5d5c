// A slow link between a terminal and a shell, as ssh over a poor line is:
//
//   slow_link BYTES_PER_SECOND LOG -- command [argument...]
//
// runs the command (a shell) on a pseudo-terminal of its own and sits
// between it and the terminal slow_link runs in: what the shell's side
// writes is read from the pseudo-terminal at BYTES_PER_SECOND (a few dozen
// bytes every few milliseconds), so that its writes fill the pseudo-terminal
// and wait, and passed on to the terminal; what the terminal sends (keys,
// answers) goes the other way at once; a change of the terminal's size is
// passed on. Every byte passed on to the terminal is appended to LOG; the
// command's process ID goes to the file SLOW_LINK_PID_FILE names, if any.
// Ends when the command does. Built by bench/stops_on_a_slow_link.py.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace {

volatile sig_atomic_t resized = 0;
void on_resize(int) { resized = 1; }

long long now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

bool write_all(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string_view(argv[3]) != "--") {
    fprintf(stderr, "usage: slow_link BYTES_PER_SECOND LOG -- command [argument...]\n");
    return 2;
  }
  const double rate = atof(argv[1]);
  const int log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  winsize size{};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  // Where a driver finds the shell.
  if (const char* file = getenv("SLOW_LINK_PID_FILE"); file != nullptr) {
    if (FILE* out = fopen(file, "w"); out != nullptr) {
      fprintf(out, "%d\n", int(child));
      fclose(out);
    }
  }
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  struct sigaction action {};
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);

  // The link's budget: bytes it may pass on, refilled at the rate, in small
  // steps, at most a step's worth at once.
  constexpr int kStepMs = 5;
  const size_t step = std::max<size_t>(1, size_t(rate * kStepMs / 1000));
  double budget = 0;
  long long last = now_us();
  char bytes[4096];
  for (;;) {
    if (resized) {
      resized = 0;
      if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
    }
    const long long now = now_us();
    budget = std::min(budget + rate * double(now - last) / 1e6, double(step));
    last = now;
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {master, short(budget >= 1 ? POLLIN : 0), 0}};
    const int got = poll(ready, 2, kStepMs);
    if (got < 0 && errno != EINTR) break;
    if (got <= 0) continue;
    if (ready[0].revents & POLLIN) {
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) write_all(master, bytes, size_t(n));
    }
    if (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(master, bytes, std::min(sizeof bytes, size_t(budget)));
      if (n <= 0) break;  // the command has ended
      budget -= double(n);
      write_all(STDOUT_FILENO, bytes, size_t(n));
      if (log >= 0) write_all(log, bytes, size_t(n));
    }
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
