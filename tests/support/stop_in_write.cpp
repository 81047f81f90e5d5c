// Preloaded into the program (LD_PRELOAD): a stop that lands in one of its
// writes to standard output at a byte the test chooses, as the kernel does
// it when a stop comes while a write waits for the terminal (bench/
// stopped_write.cpp shows that on a pseudo-terminal):
//   - the write takes the bytes before the chosen one, then the process
//     stops (SIGSTOP: the whole process, as `kill -STOP` does);
//   - after the continue, once the program's SIGCONT handler has run, the
//     write returns that short count; with nothing taken it fails with
//     EINTR where the handler was installed without SA_RESTART, and is taken
//     again (whole) where it has SA_RESTART.
// IMP_STOP_IN_WRITE="TEXT|OFFSET[;TEXT|OFFSET...]": for each in turn, the
// byte OFFSET bytes after the start of TEXT's first appearance in the
// stream after the previous stop. Every other write goes through unchanged.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct Stop {
  std::string text;
  size_t offset = 0;
};

struct State {
  bool read = false;
  std::vector<Stop> stops;
  size_t next = 0;           // the next stop to find
  std::string stream;        // every byte written to standard output
  size_t search_from = 0;    // where the next stop's text is looked for
  size_t target = SIZE_MAX;  // the chosen byte's place in the stream, once found
};

State& state() {
  static State* kept = new State;  // never destroyed: writes may come at exit
  return *kept;
}

void read_stops(State& s) {
  s.read = true;
  const char* setting = getenv("IMP_STOP_IN_WRITE");
  if (setting == nullptr) return;
  std::string all(setting);
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string one = all.substr(at, end - at);
    const size_t bar = one.rfind('|');
    if (bar != std::string::npos)
      s.stops.push_back({one.substr(0, bar), size_t(strtoul(one.c_str() + bar + 1, nullptr, 10))});
    at = end + 1;
  }
}

ssize_t real_write(int fd, const void* bytes, size_t count) {
  return ssize_t(syscall(SYS_write, fd, bytes, count));
}

// The whole of count bytes (the terminal takes them all before the stop).
bool write_whole(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = real_write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= size_t(written);
  }
  return true;
}

bool restarts_after_continue() {
  struct sigaction action;
  return sigaction(SIGCONT, nullptr, &action) == 0 && (action.sa_flags & SA_RESTART) != 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  State& s = state();
  if (!s.read) read_stops(s);
  if (fd != STDOUT_FILENO || s.next >= s.stops.size() || count == 0)
    return real_write(fd, bytes, count);
  const char* text = static_cast<const char*>(bytes);
  const size_t before = s.stream.size();
  if (s.target == SIZE_MAX) {
    // Is the text there, with what this write brings?
    s.stream.append(text, count);
    const size_t found = s.stream.find(s.stops[s.next].text, s.search_from);
    s.stream.resize(before);
    if (found != std::string::npos) s.target = found + s.stops[s.next].offset;
  }
  if (s.target == SIZE_MAX || s.target >= before + count || s.target < before) {
    const ssize_t written = real_write(fd, bytes, count);
    if (written > 0) s.stream.append(text, size_t(written));
    return written;
  }
  const size_t taken = s.target - before;
  if (!write_whole(fd, text, taken)) return -1;
  s.stream.append(text, taken);
  s.search_from = s.target;
  s.target = SIZE_MAX;
  ++s.next;
  kill(getpid(), SIGSTOP);  // returns once continued, the handlers run
  if (taken > 0) return ssize_t(taken);
  if (!restarts_after_continue()) {
    errno = EINTR;
    return -1;
  }
  return write(fd, bytes, count);
}
