// tmux as the terminal: an emulator that rewraps its lines when the width
// changes, with a real interactive bash in its window. The server runs on a
// socket in a temporary folder of its own, in the foreground as this
// process's child, and ends with it whatever ends the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tmux_window {

using Clock = std::chrono::steady_clock;

class Window {
 public:
  // A window of rows × columns with `bash --norc --noprofile` in it, its
  // prompt "$ " and its output copied to raw() as tmux reads it.
  Window(int rows, int columns) {
    char folder[] = "/tmp/imp-tmux-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    folder_ = folder;
    socket_ = folder_ + "/socket";
    // Readline's bracketed paste would put its sequences around every prompt.
    std::ofstream(folder_ + "/inputrc") << "set enable-bracketed-paste off\n";
    const pid_t parent = getpid();
    server_ = fork();
    if (server_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(null, fd);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      execlp(TMUX_PATH, "tmux", "-D", "-u", "-f", "/dev/null", "-S", socket_.c_str(), nullptr);
      _exit(127);
    }
    if (!wait_for([&] { return std::filesystem::exists(socket_); })) {
      ADD_FAILURE() << "the tmux server did not start";
      return;
    }
    // The history is set before the session is made: a window takes its
    // limit when it is created.
    command({"set-option",
             "-g",
             "history-limit",
             "200000",
             ";",
             "new-session",
             "-d",
             "-s",
             "w",
             "-x",
             std::to_string(columns),
             "-y",
             std::to_string(rows),
             "env",
             "PS1=$ ",
             "INPUTRC=" + folder_ + "/inputrc",
             "LC_ALL=C",
             "bash",
             "--norc",
             "--noprofile"});
    command({"pipe-pane", "-O", "-t", "w", "exec cat >> " + folder_ + "/raw"});
    raw_fd_ = -1;
    wait_for([&] { return (raw_fd_ = open((folder_ + "/raw").c_str(), O_RDONLY)) >= 0; });
    shell_ = std::stoi(command({"display-message", "-p", "-t", "w", "#{pane_pid}"}));
  }

  ~Window() {
    if (server_ > 0) {
      command({"kill-server"});
      if (!wait_for([&] { return waitpid(server_, nullptr, WNOHANG) == server_; })) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
      }
    }
    if (raw_fd_ >= 0) close(raw_fd_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& folder() const { return folder_; }
  pid_t shell() const { return shell_; }

  // A tmux command; what it printed.
  std::string command(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t client = fork();
    if (client == 0) {
      dup2(out[1], 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      std::vector<const char*> argv = {"tmux", "-u", "-S", socket_.c_str()};
      for (const std::string& argument : arguments) argv.push_back(argument.c_str());
      argv.push_back(nullptr);
      execvp(TMUX_PATH, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[65536];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      printed.append(buffer, size_t(got));
    }
    close(out[0]);
    waitpid(client, nullptr, 0);
    return printed;
  }

  // Typed into the window, as literal keys, then Enter.
  void type_line(const std::string& keys) {
    if (!keys.empty()) command({"send-keys", "-t", "w", "-l", "--", keys});
    command({"send-keys", "-t", "w", "Enter"});
  }

  void resize(int rows, int columns) {
    command(
        {"resize-window", "-t", "w", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }

  // Every line the window holds, its history first, wrapped lines joined.
  std::vector<std::string> lines() {
    std::istringstream text(command({"capture-pane", "-p", "-J", "-S", "-", "-t", "w"}));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  // The bytes tmux has read from the window's terminal so far.
  const std::string& raw() {
    char buffer[65536];
    for (ssize_t got; raw_fd_ >= 0 && (got = read(raw_fd_, buffer, sizeof buffer)) > 0;)
      raw_.append(buffer, size_t(got));
    return raw_;
  }

  // The text in raw() at or after from; npos while it has not come.
  size_t find(const std::string& text, size_t from = 0) { return raw().find(text, from); }

  // Polls until done, for at most timeout_ms.
  static bool wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::string folder_;
  std::string socket_;
  pid_t server_ = -1;
  pid_t shell_ = -1;
  int raw_fd_ = -1;
  std::string raw_;
};

// Field `index` (1-based, as in proc(5)) of /proc/PID/stat, as text.
inline std::string stat_field(pid_t pid, int index) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return "";
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  for (int i = 3; i <= index && fields >> field; ++i) {
  }
  return field;
}

}  // namespace tmux_window
