#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/write_all.h"
#include "table/files/ending_signals.h"
#include "table/files/replaced_file.h"

namespace table {

namespace {

// The path through which a descriptor reopens the very file it holds.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

FileIdentity identity(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// A path's folder, as given ("." for a bare name, the slash kept), and its
// last name.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool is_plain_name(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// A folder to make names in, found from another; one that cannot be listed
// still serves.
int open_folder(int from, const std::string& path) {
  int fd = ::openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// Whether the system's link protection (fs.protected_symlinks) lets this
// user follow the link in that folder: in a folder that everyone may write
// and that has the sticky bit, only a link of this user's own or of the
// folder's owner is followed. Held whatever the system's setting, for the
// links read here rather than by the kernel.
bool may_follow(const struct stat& folder, const struct stat& link) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return link.st_uid == ::geteuid() || (folder.st_mode & kShared) != kShared ||
         folder.st_uid == link.st_uid;
}

// The level of one of the system's protections of shared folders
// (/proc/sys/fs/NAME), or the level the caller gives; 0 where it cannot be
// read, as where the system has none.
int protection_level(int given, const char* name) {
  if (given >= 0) return given;
  const int fd = ::open((std::string("/proc/sys/fs/") + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return got > 0 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
}

// Whether the system's protection of shared folders (fs.protected_fifos,
// fs.protected_regular at that level) lets the shell's ">" open this FIFO or
// regular file in that folder: in a sticky folder that everyone may write
// (at level 2 also one its group may write), only a file of this user's own
// or of the folder's owner. The kernel holds it only for an open that may
// create the file; the file here is opened without, so it is held here.
bool may_open_in(const struct stat& folder, const struct stat& file, int level) {
  if (level == 0 || (folder.st_mode & S_ISVTX) == 0) return true;
  if (file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) return true;
  return (folder.st_mode & S_IWOTH) == 0 && (level < 2 || (folder.st_mode & S_IWGRP) == 0);
}

// Whether names can be made in the folder but never removed or renamed
// (chattr +a): a temporary file named there would stay.
bool keeps_every_name(int folder) {
  struct statx status;
  return ::statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 &&
         (status.stx_attributes & STATX_ATTR_APPEND) != 0;
}

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// What is at the end of a name's links: a file (found, and its status) or a
// name still free, and how many links led there.
struct LinksEnd {
  bool found = false;
  struct stat status = {};
  int links = 0;
};

// Where a name in a folder leads: through the symbolic links at its end, each
// read from its own descriptor, to the folder (the descriptor replaced) and
// the name there of the file they lead to, or of the name still free at their
// end. 0, or the errno that stops the way.
int follow_last_links(int& folder, std::string& name, LinksEnd& end) {
  struct stat& status = end.status;
  for (int& links = end.links;; ++links) {
    const int entry = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) {
      end.found = false;
      return errno == ENOENT ? 0 : errno;
    }
    struct stat in;
    char target[PATH_MAX + 1];
    ssize_t length = 0;
    int reason = 0;
    if (::fstat(entry, &status) != 0 || ::fstat(folder, &in) != 0) {
      reason = errno;
    } else if (S_ISLNK(status.st_mode)) {
      if (links == kMaxLinks) {
        reason = ELOOP;
      } else if (!may_follow(in, status)) {
        reason = EACCES;
      } else if ((length = ::readlinkat(entry, "", target, sizeof target)) < 0) {
        reason = errno;
      } else if (static_cast<size_t>(length) == sizeof target) {
        reason = ENAMETOOLONG;
      }
    }
    ::close(entry);
    if (reason != 0) return reason;
    if (!S_ISLNK(status.st_mode)) {
      end.found = true;
      return 0;
    }
    const auto [where, last] = folder_and_name(std::string(target, static_cast<size_t>(length)));
    if (!is_plain_name(last)) return EISDIR;
    const int next = open_folder(folder, where);
    if (next < 0) return errno;
    ::close(folder);
    folder = next;
    name = last;
  }
}

// A temporary name nobody can guess: whoever plants names beside the file
// cannot make every attempt fail.
std::string temporary_name() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    static std::atomic<uint64_t> counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (uint64_t(now.tv_sec) << 30) ^ uint64_t(now.tv_nsec) ^ (uint64_t(::getpid()) << 40) ^
           (++counter * 0x9e3779b97f4a7c15u);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(".imp-table-") + hex + ".tmp";
}
constexpr int kNameAttempts = 100;

// Gives an unnamed file a name in a folder: through /proc, else through its
// descriptor (AT_EMPTY_PATH) where by_descriptor allows it (kernels before
// 6.10 allow it only the privileged, and answer ENOENT to the rest). 0, or
// the errno; EEXIST where the name is taken.
int link_unnamed(int file, int folder, const char* name, bool by_descriptor) {
  if (::linkat(AT_FDCWD, descriptor_path(file).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (errno != ENOENT) return errno;
  if (!by_descriptor) return ENOENT;
  return ::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Whether an unnamed file can be given a name in the folder once it is whole,
// asked before anything is written to it: a link to "." finds the file first
// and then fails with EEXIST, and makes nothing. Any other answer (ENOENT
// where neither way is allowed, EPERM from a sandbox) is a no.
bool can_be_named(int file, int folder, bool by_descriptor) {
  return link_unnamed(file, folder, ".", by_descriptor) == EEXIST;
}

// Why a file is not written where its name changed under the command.
constexpr const char* kTaken = "the name now holds another file";
// What putting the file in place returns where that is so (never an errno).
constexpr int kNameTaken = -1;

// Where the kernel keeps a file's ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// An extended attribute whose copy only the privileged may make (an SELinux
// label, a capability): the file is written without it where it is refused.
bool is_privileged_attribute(std::string_view name) {
  return name.starts_with("security.") || name.starts_with("trusted.");
}

// Every extended attribute of one open file onto another; 0, or the errno
// of the first that could not be kept, with its name in failed.
int copy_attributes(int from, int to, std::string& failed) {
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return size < 0 && errno != ENOTSUP ? errno : 0;
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t listed = ::flistxattr(from, names.data(), names.size());
  if (listed < 0) return errno;
  std::string value;
  for (size_t at = 0; at < static_cast<size_t>(listed);) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
    value.resize(length > 0 ? static_cast<size_t>(length) : 0);
    const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if ((got < 0 ||
         ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0) &&
        !is_privileged_attribute(name)) {
      failed = name;
      return errno;
    }
  }
  return 0;
}

}  // namespace

// What the file is, where it goes and what is held until it is there.
class ReplacedFile::Platform {
 public:
  explicit Platform(const Options& options) : options_(options) {}
  ~Platform() { abandon(); }

  bool open(const std::string& path, int standard_output);
  bool finish(std::string_view text);
  void abandon();
  bool is_standard_output() const { return kind_ == Kind::kStandardOutput; }
  bool same_file(const Platform& other) const;
  const std::string& failure() const { return failure_; }

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kReplacement, kNew };

  // Gives the file up, with what failed and why.
  bool fail(const std::string& what, int reason);
  bool fail(const std::string& what, const char* why);
  bool open_opened(int file);
  bool open_missing(const std::string& path, bool& again);
  bool open_replacement(int file, FileIdentity opened, unsigned mode);
  // The folder that holds the file opened and its name there (directory_fd_,
  // name_): from the descriptor, where the system tells it; else where the
  // path's links lead. Either must hold the file opened.
  bool find_place(int file, FileIdentity opened);
  // Whether the shared folders' protection at that level lets the file in
  // its folder be written, the folder found.
  bool protection_allows(const struct stat& file, int level);
  // The file the text goes to, beside the name; failure begins the message.
  // An unnamed one where it can be named once whole, else a named one.
  bool make_temporary(unsigned mode, const char* failure);
  // Its descriptor, or -1 with EOPNOTSUPP where the system has none such.
  int open_unnamed(unsigned mode) const;
  // A new name of its own, quoted beginning the message where none is made.
  bool make_named_temporary(unsigned mode, const std::string& quoted);
  bool keep_attributes();
  // With every signal held, the file under the path's name; then the name
  // on the disk.
  bool put_in_place();
  // The steps below return 0, an errno, or kNameTaken where the name holds
  // another file than the one opened.
  // A new file: the name, only while it is free, by a link of the unnamed
  // file or a rename of the named one that replaces nothing.
  int take_free_name();
  int rename_temporary_to_free_name();
  // A replacement: the old file's name, only while it holds the file opened.
  int replace_old_file();
  // The unnamed file under a random name beside the old one, to be renamed.
  int name_unnamed_file(std::string& name) const;
  // The named temporary file is gone, or has the path's name.
  void forget_temporary();

  Options options_;
  Kind kind_ = Kind::kNone;
  std::string path_;  // as given, for messages
  int standard_output_ = 1;
  int fd_ = -1;  // where the text goes
  bool own_fd_ = false;
  int target_fd_ = -1;  // the replaced file itself (O_PATH)
  FileIdentity target_;
  int directory_fd_ = -1;  // the folder that holds the name
  std::string name_;       // the name in it
  std::string temporary_;  // a named temporary file in it
  FileIdentity temporary_identity_;
  RemovalOnSignal temporary_removal_;
  std::string failure_;
};

bool ReplacedFile::Platform::fail(const std::string& what, int reason) {
  return fail(what, std::strerror(reason));
}

bool ReplacedFile::Platform::fail(const std::string& what, const char* why) {
  abandon();
  failure_ = what + ": " + why;
  return false;
}

bool ReplacedFile::Platform::open(const std::string& path, int standard_output) {
  abandon();
  path_ = path;
  failure_.clear();
  standard_output_ = standard_output;
  if (path == "-") {
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output;
    return true;
  }
  const std::string quoted = "\"" + path + "\"";
  if (path.empty()) return fail("cannot write " + quoted, ENOENT);
  // A name that changes under the command is looked at again, a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The kernel follows the links, as for the shell's ">": no file is opened
    // for reading or writing yet, so a FIFO does not wait for its reader.
    const int file = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (file >= 0) return open_opened(file);
    if (errno != ENOENT) return fail("cannot write " + quoted, errno);
    bool again = false;
    if (open_missing(path, again)) return true;
    if (!again) return false;
  }
  return fail("cannot write " + quoted, EAGAIN);
}

bool ReplacedFile::Platform::open_opened(int file) {
  const std::string quoted = "\"" + path_ + "\"";
  struct stat status;
  if (::fstat(file, &status) != 0) {
    const int reason = errno;
    ::close(file);
    return fail("cannot write " + quoted, reason);
  }
  struct stat out;
  if (::fstat(standard_output_, &out) == 0 && identity(out) == identity(status)) {
    ::close(file);
    kind_ = Kind::kStandardOutput;
    fd_ = standard_output_;
    return true;
  }
  if (S_ISREG(status.st_mode)) return open_replacement(file, identity(status), status.st_mode);
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
    ::close(file);
    abandon();
    failure_ = "cannot write " + quoted + ": " +
               (S_ISDIR(status.st_mode)   ? std::string(std::strerror(EISDIR))
                : S_ISBLK(status.st_mode) ? std::string("a block device takes no plot")
                                          : std::string("a socket takes no plot"));
    return false;
  }
  // A FIFO or a device takes the text as it comes: the very file looked at
  // is opened through its descriptor. A FIFO's open waits for its reader, as
  // the shell's does; one the shell's ">" may not open is refused.
  if (const int level = protection_level(options_.protected_fifos, "protected_fifos");
      S_ISFIFO(status.st_mode) && level > 0) {
    if (!find_place(file, identity(status))) {
      ::close(file);
      return false;
    }
    if (!protection_allows(status, level)) {
      ::close(file);
      return fail("cannot write " + quoted, EACCES);
    }
  }
  fd_ = ::open(descriptor_path(file).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0 && errno == ENOENT) {
    // No /proc: the path again, and what it opened must be what was looked at.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat opened;
    if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || identity(opened) != identity(status))) {
      ::close(fd_);
      ::close(file);
      return fail("cannot write " + quoted, kTaken);
    }
  }
  const int reason = errno;
  ::close(file);
  if (fd_ < 0) return fail("cannot write " + quoted, reason);
  own_fd_ = true;
  kind_ = Kind::kDirect;
  return true;
}

bool ReplacedFile::Platform::open_missing(const std::string& path, bool& again) {
  const std::string quoted = "\"" + path + "\"";
  const auto [folder, name] = folder_and_name(path);
  if (!is_plain_name(name)) return fail("cannot write " + quoted, EISDIR);
  directory_fd_ = open_folder(AT_FDCWD, folder);
  if (directory_fd_ < 0) return fail("cannot write " + quoted, errno);
  // A link that leads nowhere yet leads to the name its file takes, as the
  // shell's ">" would make it there; nothing is made before the plot is whole.
  name_ = name;
  LinksEnd end;
  const int reason = follow_last_links(directory_fd_, name_, end);
  if (reason != 0) return fail("cannot write " + quoted, reason);
  if (end.found) {  // it came meanwhile: looked at again
    abandon();
    again = true;
    return false;
  }
  // The new file takes the name only while it is still free.
  kind_ = Kind::kNew;
  return make_temporary(0666, end.links == 0 ? "cannot create a file beside " : "cannot write ");
}

bool ReplacedFile::Platform::open_replacement(int file, FileIdentity opened, unsigned mode) {
  const std::string quoted = "\"" + path_ + "\"";
  target_fd_ = file;
  target_ = opened;
  // Replaced only where it could be written: a read-only file stays, even
  // for root, as it would for an editor.
  if (::faccessat(file, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0 &&
      (errno != EINVAL ||
       ::faccessat(AT_FDCWD, descriptor_path(file).c_str(), W_OK, AT_EACCESS) != 0))
    return fail("cannot write " + quoted, errno);
  if ((mode & 0222) == 0) return fail("cannot write " + quoted, EACCES);

  if (!find_place(file, opened)) return false;
  struct stat status;
  if (::fstat(file, &status) != 0) return fail("cannot write " + quoted, errno);
  if (!protection_allows(status, protection_level(options_.protected_regular, "protected_regular")))
    return fail("cannot write " + quoted, EACCES);
  kind_ = Kind::kReplacement;
  // A file that takes the old one's mode is private until it has it.
  return make_temporary(0600, "cannot create a file beside ");
}

bool ReplacedFile::Platform::find_place(int file, FileIdentity opened) {
  const std::string quoted = "\"" + path_ + "\"";
  char where[PATH_MAX + 1];
  const ssize_t length = ::readlink(descriptor_path(file).c_str(), where, sizeof where);
  const bool told = length > 0 && static_cast<size_t>(length) < sizeof where;
  const auto [folder, name] =
      folder_and_name(told ? std::string(where, static_cast<size_t>(length)) : path_);
  if (!is_plain_name(name)) return fail("cannot write " + quoted, EISDIR);
  directory_fd_ = open_folder(AT_FDCWD, folder);
  if (directory_fd_ < 0) return fail("cannot write " + quoted, errno);
  name_ = name;
  LinksEnd end;
  if (told) {
    end.found = ::fstatat(directory_fd_, name_.c_str(), &end.status, AT_SYMLINK_NOFOLLOW) == 0;
  } else if (const int reason = follow_last_links(directory_fd_, name_, end); reason != 0) {
    return fail("cannot write " + quoted, reason);
  }
  if (!end.found || identity(end.status) != opened) return fail("cannot write " + quoted, kTaken);
  return true;
}

bool ReplacedFile::Platform::protection_allows(const struct stat& file, int level) {
  if (level == 0) return true;
  struct stat folder;
  return ::fstat(directory_fd_, &folder) == 0 && may_open_in(folder, file, level);
}

bool ReplacedFile::Platform::make_temporary(unsigned mode, const char* failure) {
  const std::string quoted = failure + ("\"" + path_ + "\"");
  fd_ = open_unnamed(mode);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    return make_named_temporary(mode, quoted);
  if (fd_ < 0) return fail(quoted, errno);
  own_fd_ = true;
  return true;
}

int ReplacedFile::Platform::open_unnamed(unsigned mode) const {
  if (options_.unnamed_files) {
    const int fd = ::openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 || can_be_named(fd, directory_fd_, options_.link_by_descriptor)) return fd;
    ::close(fd);
  }
  errno = EOPNOTSUPP;  // as where the file system has none
  return -1;
}

bool ReplacedFile::Platform::make_named_temporary(unsigned mode, const std::string& quoted) {
  // Removed on any way out that can be caught; none where it could not be.
  if (keeps_every_name(directory_fd_)) return fail(quoted, EPERM);
  for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
    const std::string name = temporary_name();
    {
      SignalsHeld held;
      fd_ = ::openat(directory_fd_, name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd_ >= 0) {
        own_fd_ = true;
        temporary_ = name;
        struct stat made;
        if (::fstat(fd_, &made) != 0) return fail(quoted, errno);
        temporary_identity_ = identity(made);
        if (!temporary_removal_.set(directory_fd_, temporary_.c_str(), temporary_identity_))
          return fail(quoted, EMFILE);
      }
    }
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) return fail(quoted, errno);
  return true;
}

bool ReplacedFile::Platform::keep_attributes() {
  const std::string quoted = "\"" + path_ + "\"";
  struct stat old;
  if (::fstat(target_fd_, &old) != 0) return fail("cannot write " + quoted, errno);
  // Owner and group first: a change of owner clears a capability. Where the
  // owner cannot be given away the group perhaps can; the set-ID bits below
  // follow what was kept.
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd_, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // this user's own owner and group stay
  }
  // The extended attributes, the ACL among them, read from the old file
  // itself (a file this user cannot read keeps none): reopened through its
  // descriptor, or without /proc through its name while that still holds it.
  constexpr int kReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int source = ::open(descriptor_path(target_fd_).c_str(), kReading);
  if (source < 0 && errno == ENOENT) {
    source = ::openat(directory_fd_, name_.c_str(), kReading | O_NOFOLLOW);
    struct stat opened;
    if (source >= 0 && (::fstat(source, &opened) != 0 || identity(opened) != target_)) {
      ::close(source);
      return fail("cannot put " + quoted + " in place", kTaken);
    }
    if (source < 0 && (errno == ENOENT || errno == ELOOP))
      return fail("cannot put " + quoted + " in place", kTaken);
  }
  if (source < 0 && errno != EACCES)
    return fail("cannot keep the extended attributes of " + quoted, errno);
  bool own_acl = false;
  if (source >= 0) {
    std::string failed;
    const int reason = copy_attributes(source, fd_, failed);
    own_acl = ::fgetxattr(source, kAccessAcl, nullptr, 0) >= 0;
    ::close(source);
    if (reason != 0) return fail("cannot keep the attribute " + failed + " of " + quoted, reason);
  }
  // A new file takes the folder's default ACL: the replacement has the old
  // file's own, or none.
  if (!own_acl && ::fremovexattr(fd_, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
    return fail("cannot keep the attribute " + std::string(kAccessAcl) + " of " + quoted, errno);
  // The mode last, set-user-ID and set-group-ID only for the same owner and
  // group: the mode's group bits are the ACL's mask, so the ACL stays whole.
  struct stat now;
  if (::fstat(fd_, &now) != 0) return fail("cannot write " + quoted, errno);
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (::fchmod(fd_, mode) != 0) return fail("cannot write " + quoted, errno);
  return true;
}

bool ReplacedFile::Platform::finish(std::string_view text) {
  if (kind_ == Kind::kNone) return false;
  const std::string quoted = "\"" + path_ + "\"";
  if (!base::write_all(fd_, text)) return fail("cannot write " + quoted, errno);
  if (kind_ == Kind::kReplacement && !keep_attributes()) return false;
  if (kind_ == Kind::kReplacement || kind_ == Kind::kNew) {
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

bool ReplacedFile::Platform::put_in_place() {
  int reason = 0;
  {
    SignalsHeld held;
    reason = kind_ == Kind::kNew ? take_free_name() : replace_old_file();
  }
  const std::string failure = "cannot put \"" + path_ + "\" in place";
  if (reason == kNameTaken) return fail(failure, kTaken);
  if (reason != 0) return fail(failure, reason);
  // The new name on the disk as well: best effort, the file itself is there.
  ::fsync(directory_fd_);
  return true;
}

int ReplacedFile::Platform::take_free_name() {
  // Only while the name is free: a link, or a rename that replaces nothing,
  // fails where anything has it.
  const int reason = temporary_.empty() ? link_unnamed(fd_, directory_fd_, name_.c_str(),
                                                       options_.link_by_descriptor)
                                        : rename_temporary_to_free_name();
  return reason == EEXIST ? kNameTaken : reason;
}

int ReplacedFile::Platform::rename_temporary_to_free_name() {
  int renamed = ::renameat2(directory_fd_, temporary_.c_str(), directory_fd_, name_.c_str(),
                            RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without such a rename: a link, then the temporary name
    // removed.
    renamed = ::linkat(directory_fd_, temporary_.c_str(), directory_fd_, name_.c_str(), 0);
    if (renamed == 0) remove_own_file(directory_fd_, temporary_.c_str(), temporary_identity_);
  }
  if (renamed != 0) return errno;
  forget_temporary();
  return 0;
}

int ReplacedFile::Platform::replace_old_file() {
  std::string name = temporary_;
  if (name.empty()) {
    if (const int reason = name_unnamed_file(name); reason != 0) return reason;
  }
  // Only while the name still holds the file opened: whoever swapped it for
  // another has the plot refused, and their file stays.
  int reason = 0;
  struct stat named;
  if (::fstatat(directory_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      identity(named) != target_) {
    reason = kNameTaken;
  } else if (::renameat(directory_fd_, name.c_str(), directory_fd_, name_.c_str()) != 0) {
    reason = errno;
  }
  struct stat own;
  if (reason != 0 && ::fstat(fd_, &own) == 0)
    remove_own_file(directory_fd_, name.c_str(), identity(own));
  forget_temporary();
  return reason;
}

int ReplacedFile::Platform::name_unnamed_file(std::string& name) const {
  // Where no name can be removed the old one cannot be renamed over: the
  // unnamed file gets no name that would stay.
  if (keeps_every_name(directory_fd_)) return EPERM;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = temporary_name();
    const int reason =
        link_unnamed(fd_, directory_fd_, candidate.c_str(), options_.link_by_descriptor);
    if (reason == 0) {
      name = candidate;  // no signal comes before it is renamed or removed
      return 0;
    }
    if (reason != EEXIST) return reason;
  }
  return EEXIST;
}

void ReplacedFile::Platform::forget_temporary() {
  temporary_.clear();
  temporary_removal_.clear();
}

bool ReplacedFile::Platform::same_file(const Platform& other) const {
  if (kind_ == Kind::kNone || other.kind_ == Kind::kNone) return false;
  struct stat mine, theirs;
  if (kind_ == Kind::kReplacement || other.kind_ == Kind::kReplacement)
    return kind_ == other.kind_ && target_ == other.target_;
  if (kind_ == Kind::kNew || other.kind_ == Kind::kNew)
    return kind_ == other.kind_ && name_ == other.name_ && ::fstat(directory_fd_, &mine) == 0 &&
           ::fstat(other.directory_fd_, &theirs) == 0 && identity(mine) == identity(theirs);
  return ::fstat(fd_, &mine) == 0 && ::fstat(other.fd_, &theirs) == 0 &&
         identity(mine) == identity(theirs);
}

void ReplacedFile::Platform::abandon() {
  if (own_fd_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  own_fd_ = false;
  if (!temporary_.empty()) {
    remove_own_file(directory_fd_, temporary_.c_str(), temporary_identity_);
    temporary_.clear();
  }
  temporary_removal_.release();
  if (target_fd_ >= 0) ::close(target_fd_);
  target_fd_ = -1;
  if (directory_fd_ >= 0) ::close(directory_fd_);
  directory_fd_ = -1;
  kind_ = Kind::kNone;
}

ReplacedFile::ReplacedFile() : ReplacedFile(Options{}) {}
ReplacedFile::ReplacedFile(const Options& options)
    : platform_(std::make_unique<Platform>(options)) {}
ReplacedFile::~ReplacedFile() = default;
bool ReplacedFile::open(const std::string& path, int standard_output) {
  return platform_->open(path, standard_output);
}
bool ReplacedFile::finish(std::string_view text) { return platform_->finish(text); }
void ReplacedFile::abandon() { platform_->abandon(); }
bool ReplacedFile::is_standard_output() const { return platform_->is_standard_output(); }
bool ReplacedFile::same_file(const ReplacedFile& other) const {
  return platform_->same_file(*other.platform_);
}
const std::string& ReplacedFile::failure() const { return platform_->failure(); }

}  // namespace table
