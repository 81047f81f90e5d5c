#include "table/plot_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace table {

namespace {

// What the signal handler reads: the temporary file's name, and whether
// the progress line shows.
char pending_removal[PATH_MAX + 1];
volatile sig_atomic_t removal_set = 0;
volatile sig_atomic_t line_showing = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void clean_up_and_end(int signal_number) {
  if (line_showing) {
    static const char kErase[] = "\r\x1b[K";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }
  if (removal_set) ::unlink(pending_removal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

void remove_on_signal(const char* path) {
  removal_set = 0;
  if (path == nullptr || std::strlen(path) > PATH_MAX) return;
  std::strcpy(pending_removal, path);
  removal_set = 1;
}

void erase_line_on_signal(bool showing) { line_showing = showing ? 1 : 0; }

void install_signal_cleanup() {
  for (int signal_number : kEndingSignals) {
    struct sigaction action;
    // A signal the caller ignores stays ignored (a background job's SIGINT).
    if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = clean_up_and_end;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool PlotFile::fail(const char* what) {
  error_ = std::string(what) + " \"" + (temporary_.empty() ? path_ : temporary_) +
           "\": " + std::strerror(errno);
  abandon();
  return false;
}

bool PlotFile::open(const std::string& path) {
  path_ = path;
  error_.clear();
  if (path.empty()) {
    errno = ENOENT;
    return fail("cannot create the plot");
  }
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // A short name of its own: the plot's name may already be as long as a
  // name can be.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = directory + (slash == std::string::npos ? "/" : "") + ".plot-" +
                       std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".svg.tmp";
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) {
      temporary_ = name;
      remove_on_signal(temporary_.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  return fail("cannot create a file beside the plot");
}

bool PlotFile::finish(std::string_view text) {
  if (fd_ < 0) return false;
  if (!write_all(fd_, text) || ::fsync(fd_) != 0) return fail("cannot write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("cannot write");
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int reason = errno;
    const std::string temporary = temporary_;
    temporary_.clear();
    errno = reason;
    error_ = "cannot put the plot in place as \"" + path_ + "\": " + std::strerror(reason);
    remove_on_signal(nullptr);
    ::unlink(temporary.c_str());
    return false;
  }
  remove_on_signal(nullptr);
  temporary_.clear();
  return true;
}

void PlotFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    remove_on_signal(nullptr);
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace table
