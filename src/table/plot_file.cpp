#include "table/plot_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace table {

namespace {

// What the signal handler reads: each named temporary file (a name in a
// directory; one slot for each file being written at once, the plot and the
// error plot), and whether the progress line shows.
struct PendingRemoval {
  char name[PATH_MAX + 1];
  volatile sig_atomic_t directory = AT_FDCWD;
  volatile sig_atomic_t set = 0;
};
constexpr int kPendingSlots = 4;
PendingRemoval pending[kPendingSlots];
std::atomic<bool> slot_taken[kPendingSlots];
volatile sig_atomic_t line_showing = 0;

// Every signal whose default action ends the process, except the faults a
// bug raises in the process itself (the sanitizers report those).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGPIPE,
                                  SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2, SIGXCPU,
                                  SIGPROF, SIGVTALRM, SIGPOLL, SIGPWR,  SIGSTKFLT};

// A symbolic link leads on at most this many times (the system's own limit).
constexpr int kMostLinks = 40;

void clean_up_and_end(int signal_number) {
  if (line_showing) {
    static const char kErase[] = "\r\x1b[K";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }
  for (const PendingRemoval& removal : pending)
    if (removal.set) ::unlinkat(removal.directory, removal.name, 0);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void catch_ending_signal(int signal_number) {
  struct sigaction action;
  // A signal the caller ignores stays ignored (a background job's SIGINT).
  if (::sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = clean_up_and_end;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

int claim_slot() {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    bool free = false;
    if (slot_taken[slot].compare_exchange_strong(free, true)) return slot;
  }
  return -1;
}

// The handler sees a slot either unset or with its whole name.
void set_pending(int slot, int directory, const char* name) {
  if (slot < 0) return;
  PendingRemoval& removal = pending[slot];
  removal.set = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (name == nullptr || std::strlen(name) > PATH_MAX) return;
  std::strcpy(removal.name, name);
  removal.directory = directory;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removal.set = 1;
}

// The file a path finally names: symbolic links followed, the last one
// perhaps to a file that does not exist yet. Empty, with errno set, when the
// links go round or a link cannot be read.
std::string link_target(std::string path) {
  for (int links = 0;; ++links) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;  // a file to be made
      return {};
    }
    if (!S_ISLNK(status.st_mode)) return path;
    if (links == kMostLinks) {
      errno = ELOOP;
      return {};
    }
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) return {};
    if (static_cast<size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return {};
    }
    const std::string text(target, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    path = text.starts_with('/') || slash == std::string::npos ? text
                                                               : path.substr(0, slash + 1) + text;
  }
}

// While a file is being put in place under a temporary name, no signal may
// end the process between the name and the rename.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

}  // namespace

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0) {
      errno = EIO;  // no progress is a failure, not a reason to spin
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // A full non-blocking descriptor: wait until it takes more.
    struct pollfd ready = {fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
  }
  return true;
}

void erase_line_on_signal(bool showing) { line_showing = showing ? 1 : 0; }

void install_signal_cleanup() {
  for (int signal_number : kEndingSignals) catch_ending_signal(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    catch_ending_signal(signal_number);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool PlotFile::fail(const std::string& what, int reason) {
  abandon();
  error_ = what + ": " + std::strerror(reason);
  return false;
}

bool PlotFile::open(const std::string& path, int standard_output) {
  abandon();
  path_ = path;
  error_.clear();
  const std::string quoted = "\"" + path + "\"";
  if (path == "-") {
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output;
    return true;
  }
  if (path.empty()) return fail("cannot write " + quoted, ENOENT);

  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return fail("cannot write " + quoted, errno);
    return open_replacement(path, nullptr);
  }
  struct stat out;
  if (::fstat(standard_output, &out) == 0 && out.st_dev == status.st_dev &&
      out.st_ino == status.st_ino) {
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output;
    return true;
  }
  if (S_ISDIR(status.st_mode)) return fail("cannot write " + quoted, EISDIR);
  if (S_ISREG(status.st_mode)) return open_replacement(path, &status);
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
    abandon();
    error_ = "cannot write " + quoted + ": " +
             (S_ISBLK(status.st_mode) ? "a block device" : "a socket") + " takes no plot";
    return false;
  }
  // A FIFO or a device takes the text as it comes; a FIFO's open waits for
  // its reader, as the shell's does.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return fail("cannot write " + quoted, errno);
  own_fd_ = true;
  kind_ = Kind::kDirect;
  return true;
}

bool PlotFile::open_replacement(const std::string& path, const struct stat* existing) {
  const std::string quoted = "\"" + path + "\"";
  if (existing != nullptr) {
    // Replaced only where it could be written: a read-only file stays, even
    // for root, as it would for an editor.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
      return fail("cannot write " + quoted, errno);
    if ((existing->st_mode & 0222) == 0) return fail("cannot write " + quoted, EACCES);
  }
  const std::string target = link_target(path);
  if (target.empty()) return fail("cannot write " + quoted, errno);
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") return fail("cannot write " + quoted, EISDIR);

  directory_fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0 && errno == EACCES)
    directory_fd_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0) return fail("cannot write " + quoted, errno);

  // A file that keeps its old mode is private until it has it.
  const mode_t create_mode = existing != nullptr ? 0600 : 0666;
  fd_ = ::openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed on any way
    // out that can be caught.
    if (slot_ < 0) slot_ = claim_slot();
    if (slot_ < 0) return fail("cannot create a file beside " + quoted, EMFILE);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const std::string name =
          ".imp-table-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
      {
        SignalsHeld held;
        fd_ = ::openat(directory_fd_, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
        if (fd_ >= 0) {
          temporary_ = name;
          set_pending(slot_, directory_fd_, temporary_.c_str());
        }
      }
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  if (fd_ < 0) return fail("cannot create a file beside " + quoted, errno);
  own_fd_ = true;
  kind_ = Kind::kReplacement;

  if (existing != nullptr) {
    mode_t mode = existing->st_mode & 07777;
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
      if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0 &&
          ::fchown(fd_, static_cast<uid_t>(-1), existing->st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);  // not for another owner
    }
    if (::fchmod(fd_, mode) != 0) return fail("cannot write " + quoted, errno);
  }
  return true;
}

bool PlotFile::finish(std::string_view text) {
  if (kind_ == Kind::kNone) return false;
  const std::string quoted = "\"" + path_ + "\"";
  if (!write_all(fd_, text)) return fail("cannot write " + quoted, errno);
  if (kind_ == Kind::kReplacement) {
    if (::fsync(fd_) != 0) return fail("cannot write " + quoted, errno);
    if (!put_in_place()) return false;
  } else if (kind_ == Kind::kDirect) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot write " + quoted, errno);
  }
  abandon();  // nothing is left to give up: the descriptors close
  return true;
}

bool PlotFile::put_in_place() {
  const std::string failure = "cannot put \"" + path_ + "\" in place";
  int reason = 0;
  {
    SignalsHeld held;
    std::string name = temporary_;
    if (name.empty()) {
      // The unnamed file gets a name for as long as the rename takes.
      if (slot_ < 0) slot_ = claim_slot();
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
        const std::string candidate =
            ".imp-table-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int linked =
            ::linkat(AT_FDCWD, self.c_str(), directory_fd_, candidate.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)  // no /proc: the same, for those allowed it
          linked = ::linkat(fd_, "", directory_fd_, candidate.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
          name = candidate;
          set_pending(slot_, directory_fd_, name.c_str());
        } else if (errno != EEXIST) {
          reason = errno;
          break;
        }
      }
      if (name.empty() && reason == 0) reason = EEXIST;
    }
    if (!name.empty()) {
      if (::renameat(directory_fd_, name.c_str(), directory_fd_, name_.c_str()) != 0) {
        reason = errno;
        ::unlinkat(directory_fd_, name.c_str(), 0);
      }
      temporary_.clear();
      set_pending(slot_, AT_FDCWD, nullptr);
    }
  }
  if (reason != 0) return fail(failure, reason);
  // The new name on the disk as well: best effort, the file itself is there.
  ::fsync(directory_fd_);
  return true;
}

bool PlotFile::same_file(const PlotFile& other) const {
  if (kind_ == Kind::kNone || other.kind_ == Kind::kNone) return false;
  struct stat mine, theirs;
  if (kind_ == Kind::kReplacement && other.kind_ == Kind::kReplacement)
    return name_ == other.name_ && ::fstat(directory_fd_, &mine) == 0 &&
           ::fstat(other.directory_fd_, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
  return ::fstat(fd_, &mine) == 0 && ::fstat(other.fd_, &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void PlotFile::abandon() {
  if (own_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
  if (!temporary_.empty()) {
    ::unlinkat(directory_fd_, temporary_.c_str(), 0);
    set_pending(slot_, AT_FDCWD, nullptr);
    temporary_.clear();
  }
  if (slot_ >= 0) slot_taken[slot_] = false;
  slot_ = -1;
  if (directory_fd_ >= 0) ::close(directory_fd_);
  directory_fd_ = -1;
  kind_ = Kind::kNone;
}

}  // namespace table
