// What the kernel does with a write to a terminal that a stop interrupts.
//
//   c++ -O2 -o stopped_write bench/stopped_write.cpp -lutil && ./stopped_write
//
// A job writes 200,000 bytes in one write to a pseudo-terminal that nobody
// reads, so that the write waits for room in the driver; it gets SIGSTOP
// there, the terminal is read while it is stopped, then SIGCONT. Then, the
// terminal filled again, a second write, which finds no room at all, is
// stopped the same way. Both with the job's SIGCONT handler installed with
// and without SA_RESTART. Printed:
// where the job stood (its state and wait channel), what the terminal got
// before and after the continue, and what each write returned.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

volatile sig_atomic_t continues = 0;
void on_continue(int) { continues = continues + 1; }

std::string proc(pid_t pid, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
  FILE* file = fopen(path, "r");
  if (file == nullptr) return "?";
  char text[512];
  const size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[got] = 0;
  return text;
}

// The state letter and, while the process sleeps or is stopped, where.
std::string where(pid_t pid) {
  const std::string stat = proc(pid, "stat");
  const size_t name_end = stat.rfind(')');
  const char state = name_end == std::string::npos ? '?' : stat[name_end + 2];
  return std::string(1, state) + " in " + proc(pid, "wchan");
}

// Every byte the terminal has for its reader within ms.
size_t drain(int master, int ms) {
  size_t total = 0;
  char bytes[65536];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, ms) > 0) {
    const ssize_t got = read(master, bytes, sizeof bytes);
    if (got <= 0) break;
    total += size_t(got);
  }
  return total;
}

void report(int fd, const char* what, ssize_t written, int error) {
  char line[256];
  snprintf(line, sizeof line, "  %s returned %zd%s%s; continues handled: %d\n", what, written,
           written < 0 ? ", " : "", written < 0 ? strerror(error) : "", int(continues));
  [[maybe_unused]] ssize_t ignored = write(fd, line, strlen(line));
}

void experiment(bool restart) {
  printf("SIGCONT handler %s SA_RESTART:\n", restart ? "with" : "without");
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) exit(1);
  termios modes;
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  int lines[2];
  if (pipe(lines) != 0) exit(1);
  const pid_t job = fork();
  if (job == 0) {
    struct sigaction action {};
    action.sa_handler = on_continue;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(SIGCONT, &action, nullptr);
    const std::string text(200000, 'x');
    ssize_t written = write(slave, text.data(), text.size());
    report(lines[1], "first write (200,000 bytes, waiting for room)", written, errno);
    // The terminal filled again through a non-blocking description of its
    // own, so that the next write finds no room at all.
    const int filler = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    while (write(filler, text.data(), 512) > 0) {
    }
    written = write(slave, text.data(), text.size());
    report(lines[1], "second write (200,000 bytes, no room at all)", written, errno);
    _exit(0);
  }
  close(lines[1]);
  usleep(200000);
  printf("  before the stop: %s\n", where(job).c_str());
  kill(job, SIGSTOP);
  usleep(200000);
  printf("  stopped: %s\n", where(job).c_str());
  printf("  the terminal had, read while stopped: %zu bytes\n", drain(master, 300));
  kill(job, SIGCONT);
  usleep(200000);
  printf("  after the continue (the job has gone on to the second write): %s\n",
         where(job).c_str());
  char text[1024];
  ssize_t got = read(lines[0], text, sizeof text - 1);
  if (got > 0) fwrite(text, 1, size_t(got), stdout);
  // The second write now waits with nothing taken: the terminal was left full.
  usleep(200000);
  printf("  second write waiting: %s\n", where(job).c_str());
  kill(job, SIGSTOP);
  usleep(200000);
  printf("  stopped: %s\n", where(job).c_str());
  kill(job, SIGCONT);
  usleep(200000);
  printf("  after the continue: %s\n", where(job).c_str());
  printf("  the terminal then had: %zu bytes, the filler's among them\n", drain(master, 500));
  got = read(lines[0], text, sizeof text - 1);
  if (got > 0) fwrite(text, 1, size_t(got), stdout);
  waitpid(job, nullptr, 0);
  close(master);
  close(slave);
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  experiment(true);
  experiment(false);
}
