// A pseudo-terminal with libvterm playing the terminal on its master side and
// a program on its slave side: tests type keys and read back cells, the
// cursor, the scrollback and the terminal's modes.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pty_terminal {

constexpr int kTimeoutMs = 5000;

inline std::string utf8(uint32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += char(code_point);
  } else if (code_point < 0x800) {
    out += char(0xC0 | code_point >> 6);
    out += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += char(0xE0 | code_point >> 12);
    out += char(0x80 | (code_point >> 6 & 0x3F));
    out += char(0x80 | (code_point & 0x3F));
  } else {
    out += '?';
  }
  return out;
}

inline std::string row_text(const VTermScreenCell* cells, int columns) {
  std::string text;
  for (int i = 0; i < columns; ++i) {
    text += cells[i].chars[0] == 0 ? std::string(" ") : utf8(cells[i].chars[0]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The text of a row up to its last written cell: a space the program wrote
// in the last column counts, a cell never written or erased does not.
inline std::string written_text(const VTermScreenCell* cells, int columns) {
  int end = columns;
  while (end > 0 && cells[end - 1].chars[0] == 0) --end;
  std::string text;
  for (int i = 0; i < end; ++i)
    text += cells[i].chars[0] == 0 ? std::string(" ") : utf8(cells[i].chars[0]);
  return text;
}

inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct SpawnOptions {
  bool piped_input = false;
  std::string output_file = "";  // empty: the terminal
  // Run the program as a shell runs a job: in a process group of its own, in
  // the foreground, under a session leader that waits for it. Only then do
  // stop signals stop it (a session leader's own group is orphaned).
  bool as_a_job = false;
  // The terminal's file description left non-blocking, as another program
  // sharing it may leave it.
  bool nonblocking = false;
  // Extra environment, as NAME=value.
  std::vector<std::string> environment = {};
  // An address-space limit for the program, in bytes (0: none).
  size_t memory_limit = 0;
  // The CPUs the program may run on, as taskset gives them (empty: all).
  std::vector<int> cpus = {};
};

// How the terminal answers the program's requests (a cursor position
// report): at once, as a local terminal does, as a distant link delivers
// it, or never, as some terminals and relays do.
struct Answers {
  int delay_ms = 0;  // before the answer's first byte
  int gap_ms = 0;    // between its first byte and the rest
  bool never = false;
};

using Clock = std::chrono::steady_clock;

// A pseudo-terminal with libvterm on its master side and the program on its
// slave side. Standard input may instead be a pipe, standard output a file.
class Terminal {
 public:
  Terminal(int rows, int columns) : rows_(rows), columns_(columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) {
      static_cast<Terminal*>(user)->scrollback_.push_back(row_text(cells, columns));
      static_cast<Terminal*>(user)->written_scrollback_.push_back(written_text(cells, columns));
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // The terminal's answers (a cursor position report) go back to the program.
    vterm_output_set_callback(
        vterm_,
        [](const char* bytes, size_t length, void* user) {
          static_cast<Terminal*>(user)->answer(std::string(bytes, length));
        },
        this);
    vterm_screen_reset(screen_, 1);
    tcgetattr(slave_, &modes_at_start_);
  }

  ~Terminal() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (stdin_pipe_ >= 0) close(stdin_pipe_);
    if (shell_ >= 0) close(shell_);
    vterm_free(vterm_);
    close(master_);
    close(slave_);
  }

  void spawn(const char* program, std::vector<std::string> arguments, SpawnOptions options = {}) {
    int pipe_ends[2] = {-1, -1};
    if (options.piped_input) {
      ASSERT_EQ(pipe(pipe_ends), 0);
    }
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      if (options.as_a_job) {
        const pid_t job = fork();
        if (job > 0) {
          int status = 0;
          while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
          }
          if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
          }
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
        }
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave_, getpgrp());
        signal(SIGTTOU, SIG_DFL);
      }
      if (options.piped_input) {
        dup2(pipe_ends[0], 0);
      } else {
        dup2(slave_, 0);
      }
      if (!options.output_file.empty()) {
        const int file = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
      } else {
        dup2(slave_, 1);
      }
      dup2(slave_, 2);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      setenv("LC_ALL", "C", 1);
      for (std::string& setting : options.environment) putenv(setting.data());
      if (options.nonblocking) fcntl(2, F_SETFL, fcntl(2, F_GETFL) | O_NONBLOCK);
      if (!options.cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : options.cpus) CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      if (options.memory_limit > 0) {
        rlimit limit{options.memory_limit, options.memory_limit};
        setrlimit(RLIMIT_AS, &limit);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program));
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    if (options.piped_input) {
      close(pipe_ends[0]);
      stdin_pipe_ = pipe_ends[1];
    }
  }

  // The window changes size, as a user drags it: the terminal's own screen
  // first, then the size the program reads (which signals it). What the
  // program wrote and the terminal has not read yet is read at the new size.
  void resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  // Text that appears on the terminal from elsewhere, before the program
  // writes (what was on the screen, another program's lines).
  void show(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }
  // What the shell writes while the program is stopped: through the
  // pseudo-terminal, after every byte the program wrote before the stop, in
  // the order the terminal reads them however late it reads (on a file
  // description of its own, never the program's). Read meanwhile, so that
  // a full pseudo-terminal takes them too.
  void shell_writes(std::string_view bytes) {
    if (shell_ < 0) shell_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(shell_, 0);
    while (!bytes.empty()) {
      const ssize_t written = write(shell_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(size_t(written));
      } else {
        ASSERT_TRUE(written < 0 && (errno == EAGAIN || errno == EINTR)) << strerror(errno);
        pump_once(10, 4096);
      }
    }
  }

  void type(std::string_view bytes) {
    // The terminal sends its bytes in order: keys typed while the rest of an
    // answer is on its way go after it.
    if (!due_.empty() && due_.front().after_sent) {
      due_.push_back({due_.back().at, std::string(bytes), true});
      return;
    }
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Feeds libvterm until the program has read every byte typed.
  bool wait_until_read() {
    return wait_for([&] {
      int unread = -1;
      return std::none_of(due_.begin(), due_.end(), [](const Due& due) { return due.typed; }) &&
             ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
    });
  }
  void pipe_bytes(std::string_view bytes) {
    ASSERT_EQ(write(stdin_pipe_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void close_pipe() {
    close(stdin_pipe_);
    stdin_pipe_ = -1;
  }

  // Feeds libvterm with whatever the probe wrote, waiting up to timeout_ms
  // for the first bytes; answers fall due meanwhile.
  void pump(int timeout_ms) {
    bool first = true;
    while (read_once(first ? timeout_ms : 0, 4096)) first = false;
  }

  // Feeds libvterm with all the program writes for ms milliseconds.
  void pump_for(int ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now())
      read_once(int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()), 4096);
  }

  // Feeds libvterm one read's worth at most: a program writing fast is held
  // back by the full pseudo-terminal meanwhile.
  void pump_once(int timeout_ms, size_t limit = 1024) { read_once(timeout_ms, limit); }

  void set_answers(Answers answers) { answers_ = answers; }
  // The modes the terminal had before the program started, as a shell puts
  // its own back when a job stops.
  void restore_shells_modes() { tcsetattr(slave_, TCSANOW, &modes_at_start_); }

  bool wait_for(const std::function<bool()>& done, int timeout_ms = kTimeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pump(10);
    }
    return true;
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&] { return find_row(text) >= 0; });
  }
  // Until the program has written the text, whether or not it still shows.
  bool wait_for_output(const std::string& text) {
    return wait_for([&] { return raw_.find(text) != std::string::npos; });
  }

  // The child's wait status, or -1 when it has not ended in time (it is
  // then killed by the destructor).
  int wait_exit(int timeout_ms = kTimeoutMs) {
    int status = -1;
    const bool ended = wait_for(
        [&] {
          if (waitpid(child_, &status, WNOHANG) == child_) return true;
          return false;
        },
        timeout_ms);
    if (!ended) return -1;
    child_ = -1;
    pump(50);
    return status;
  }

  std::string row(int r) const {
    std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
    for (int c = 0; c < columns_; ++c) vterm_screen_get_cell(screen_, VTermPos{r, c}, &cells[c]);
    return row_text(cells.data(), columns_);
  }
  int find_row(const std::string& prefix) const {
    for (int r = 0; r < rows_; ++r) {
      if (row(r).rfind(prefix, 0) == 0) return r;
    }
    return -1;
  }
  std::string screen_text() const {
    std::string text;
    for (int r = 0; r < rows_; ++r) text += row(r) + "\n";
    return text;
  }
  VTermPos cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
  }
  termios slave_modes() const {
    termios modes;
    tcgetattr(slave_, &modes);
    return modes;
  }

  pid_t pid() const { return child_; }
  // The terminal's foreground process group: the job's, with as_a_job.
  pid_t foreground_group() const { return tcgetpgrp(master_); }
  const termios& modes_at_start() const { return modes_at_start_; }
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Every byte the terminal has read: the program's, and the shell's.
  const std::string& raw() const { return raw_; }
  // Every line the terminal shows or has scrolled away, oldest first.
  std::vector<std::string> all_lines() const {
    std::vector<std::string> lines = scrollback_;
    for (int r = 0; r < rows_; ++r) lines.push_back(row(r));
    return lines;
  }
  // What waits in the terminal's input for whoever reads it next (the
  // shell, once the program has given the terminal back), taken out.
  std::string unread_input() {
    termios modes = slave_modes();
    termios raw_modes = modes;
    raw_modes.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw_modes.c_cc[VMIN] = 0;
    raw_modes.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw_modes);
    std::string unread;
    char bytes[256];
    for (ssize_t got; (got = read(slave_, bytes, sizeof bytes)) > 0;)
      unread.append(bytes, size_t(got));
    tcsetattr(slave_, TCSANOW, &modes);
    return unread;
  }
  // Every line as all_lines, up to its last written cell.
  std::vector<std::string> all_written_lines() const {
    std::vector<std::string> lines = written_scrollback_;
    std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) vterm_screen_get_cell(screen_, VTermPos{r, c}, &cells[c]);
      lines.push_back(written_text(cells.data(), columns_));
    }
    return lines;
  }
  // The size the program reads, without changing the terminal's own screen.
  void report_size(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

 private:
  struct Due {
    Clock::time_point at;
    std::string bytes;
    bool after_sent = false;  // bytes before these have been sent
    bool typed = false;
  };

  void answer(std::string bytes) {
    if (answers_.never) return;
    const Clock::time_point now = Clock::now();
    if (answers_.delay_ms == 0 && answers_.gap_ms == 0) {
      [[maybe_unused]] ssize_t ignored = write(master_, bytes.data(), bytes.size());
      return;
    }
    const Clock::time_point first = now + std::chrono::milliseconds(answers_.delay_ms);
    due_.push_back({first, bytes.substr(0, 1)});
    if (bytes.size() > 1)
      due_.push_back({first + std::chrono::milliseconds(answers_.gap_ms), bytes.substr(1), true});
  }

  // Sends the answers that are due; the milliseconds until the next one.
  int deliver_due_answers() {
    while (!due_.empty() && due_.front().at <= Clock::now()) {
      [[maybe_unused]] ssize_t ignored =
          write(master_, due_.front().bytes.data(), due_.front().bytes.size());
      due_.pop_front();
    }
    if (due_.empty()) return -1;
    return int(
        std::chrono::ceil<std::chrono::milliseconds>(due_.front().at - Clock::now()).count());
  }

  // One read of at most limit bytes, waiting up to timeout_ms for it.
  bool read_once(int timeout_ms, size_t limit) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const int next_answer = deliver_due_answers();
      int wait = int(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count());
      if (wait < 0) wait = 0;
      if (next_answer >= 0 && next_answer < wait) wait = next_answer;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, wait) > 0) break;
      if (Clock::now() >= until) return false;
    }
    char bytes[4096];
    const ssize_t got = read(master_, bytes, std::min(limit, sizeof bytes));
    if (got <= 0) return false;
    vterm_input_write(vterm_, bytes, size_t(got));
    raw_.append(bytes, size_t(got));
    deliver_due_answers();
    return true;
  }

  int rows_;
  int columns_;
  int master_ = -1;
  int slave_ = -1;
  int stdin_pipe_ = -1;
  int shell_ = -1;
  pid_t child_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::string> scrollback_;
  std::vector<std::string> written_scrollback_;
  std::string raw_;
  termios modes_at_start_{};
  Answers answers_;
  std::deque<Due> due_;
};

// Answers a prompt once it shows, as a user does.
inline void answer(Terminal& terminal, const std::string& prompt, const std::string& keys) {
  ASSERT_TRUE(terminal.wait_for([&] {
    return terminal.screen_text().find(prompt) != std::string::npos;
  })) << "no "
      << prompt << " in\n"
      << terminal.screen_text();
  terminal.type(keys);
}

// At the final wait: Enter ends the run normally.
inline void end_with_enter(Terminal& terminal) {
  terminal.type("\r");
  const int status = terminal.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Waits until the program has taken the terminal's keys (echo off): typed
// before that, the terminal itself would echo them.
inline void wait_for_key_mode(Terminal& terminal) {
  ASSERT_TRUE(terminal.wait_for([&] { return (terminal.slave_modes().c_lflag & ECHO) == 0; }));
}

// The state letter of a process: 'T' while it is stopped.
inline char process_state(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* file = fopen(path, "r");
  if (file == nullptr) return '?';
  char text[512];
  const size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[got] = 0;
  const char* end_of_name = strrchr(text, ')');
  return end_of_name == nullptr || end_of_name[1] == 0 ? '?' : end_of_name[2];
}

}  // namespace pty_terminal
