// The whole-or-nothing file where the system is against it: another user
// racing its names (a forked child at uid 65534, while root writes), and a
// world without /proc (a child in a mount namespace of its own, /proc hidden).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "folder_test.h"
#include "table/files/ending_signals.h"
#include "table/files/replaced_file.h"
#include "written_files.h"

namespace {

using table_test::attribute;
using table_test::directory_names;
using table_test::file_text;
using table_test::mode_of;
using table_test::output_of;
using table_test::written;

constexpr uid_t kNobody = 65534;

class ReplacedFileHostile : public table_test::FolderTest {
 protected:
  ReplacedFileHostile() : FolderTest("replaced-file-hostile") {}
};

// The body in a child of this test's, once enter has made its world; the
// child's failures are this test's. Its exit status: 0 where the body passed,
// 77 where enter failed.
int in_child(const std::function<bool()>& enter, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (!enter()) _exit(77);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The ways a body runs: here, with /proc, and in a child of this test's in a
// mount namespace of its own with /proc hidden under an empty folder, as in a
// chroot or a container without it. False where /proc cannot be hidden (not
// root, no namespaces).
bool with_and_without_proc(const std::function<void()>& body) {
  body();
  const int status = in_child(
      [] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("none", "/proc", "tmpfs", MS_RDONLY, nullptr) == 0;
      },
      body);
  if (status == 77) return false;
  EXPECT_EQ(status, 0) << "without /proc";
  return true;
}

bool become_other_user() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// Another user, uid 65534, in a child of its own: runs the swaps as fast as
// it can, on a CPU of its own (the last this test may use, so that they run
// truly beside the test), until it goes out of scope.
class OtherUser {
 public:
  explicit OtherUser(const std::function<void()>& swaps) {
    cpu_set_t allowed, last;
    CPU_ZERO(&last);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &last);
          break;
        }
      }
    }
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      sched_setaffinity(0, sizeof last, &last);
      if (!become_other_user()) _exit(1);
      if (::write(ready[1], "!", 1) != 1) _exit(1);
      for (;;) swaps();
    }
    ::close(ready[1]);
    char started = 0;
    started_ = pid_ > 0 && ::read(ready[0], &started, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherUser() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

// How a run gives its file up: the destructor after a failure, or a signal
// that ends the process (in a child of this test's, where the command's
// signal clean-up is installed).
enum class GivenUp { kAbandoned, kSignal };

constexpr GivenUp kEveryWay[] = {GivenUp::kAbandoned, GivenUp::kSignal};
const char* name_of(GivenUp way) { return way == GivenUp::kAbandoned ? "abandoned" : "signal"; }

// Opens the path, lets meanwhile act, and gives the file up, as a run that
// ends badly does.
void open_and_give_up(const std::string& path, GivenUp way,
                      const std::function<void()>& meanwhile = {},
                      const table::ReplacedFile::Options& options = {}) {
  if (way == GivenUp::kAbandoned) {
    table::ReplacedFile file(options);
    file.open(path);
    if (meanwhile) meanwhile();
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    table::install_signal_cleanup();
    table::ReplacedFile file(options);
    file.open(path);
    if (meanwhile) meanwhile();
    raise(SIGTERM);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

// A named temporary file that someone moved away, another file taking its
// name, is not looked for: the other file stays, as does the moved one.
TEST_F(ReplacedFileHostile, ATemporaryNameTakenMeanwhileStaysToItsNewFile) {
  const table::ReplacedFile::Options named_files{.unnamed_files = false};
  const std::string plot = dir_ + "/plot.svg";
  for (const bool existing : {false, true}) {
    for (const GivenUp way : kEveryWay) {
      std::system(("rm -rf '" + dir_ + "'/* '" + dir_ + "'/.imp*").c_str());
      if (existing) std::ofstream(plot) << "old";
      open_and_give_up(
          plot, way,
          [&] {
            for (const std::string& name : directory_names(dir_)) {
              if (!name.starts_with(".imp-table-")) continue;
              rename((dir_ + "/" + name).c_str(), (dir_ + "/moved").c_str());
              std::ofstream(dir_ + "/" + name) << "theirs";
            }
          },
          named_files);
      std::vector<std::string> names = directory_names(dir_), others;
      std::sort(names.begin(), names.end());
      for (const std::string& name : names)
        if (name.starts_with(".imp-table-")) others.push_back(name);
      const char* how = existing ? ", replacing" : ", new";
      ASSERT_EQ(others.size(), 1u) << name_of(way) << how;
      EXPECT_EQ(file_text(dir_ + "/" + others[0]), "theirs") << name_of(way) << how;
      std::vector<std::string> expected = {others[0], "moved"};
      if (existing) expected.push_back("plot.svg");
      EXPECT_EQ(names, expected) << name_of(way) << how;
    }
  }
}

// In a sticky folder of their own, as /tmp is for everyone, another user
// flips the plot's name between a link that leads nowhere and a link to an
// empty file of root's in a folder only root can enter. However the run that
// met either ends, root's file stays and nothing is left beside it: only a
// file this run made is ever removed.
TEST_F(ReplacedFileHostile, AFileGivenUpNeverTakesAnotherWithIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the swapping user is uid 65534";
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);  // the other user passes through, sees nothing
  const std::string hidden = dir_ + "/hidden", victim = hidden + "/victim";
  const std::string shared = dir_ + "/shared", plot = shared + "/x.svg";
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string nowhere = shared + "/nowhere", there = shared + "/there";
  const std::string none = hidden + "/none";
  for (const GivenUp way : kEveryWay) {
    const char* how = name_of(way);
    ::close(::open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    OtherUser other([&] {
      symlink(none.c_str(), nowhere.c_str());
      rename(nowhere.c_str(), plot.c_str());
      symlink(victim.c_str(), there.c_str());
      rename(there.c_str(), plot.c_str());
    });
    ASSERT_TRUE(other.started()) << how << ": the swapping user could not start";
    bool kept = true;
    for (int attempt = 0; attempt < 3000 && kept; ++attempt) {
      open_and_give_up(plot, way);
      kept = directory_names(hidden) == std::vector<std::string>{"victim"};
      EXPECT_TRUE(kept) << how << ", run " << attempt << ": the victim "
                        << (exists(victim) ? "stays" : "is gone") << ", "
                        << directory_names(hidden).size() << " names beside";
    }
  }
}

}  // namespace

namespace {

// A replaced file keeps its ACL whole and its extended attributes, read from
// the old file itself, with /proc or without it.
TEST_F(ReplacedFileHostile, TheReplacementKeepsTheAclWithAndWithoutProc) {
  const std::string plot = dir_ + "/plot.svg";
  { std::ofstream(plot) << "old"; }
  ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -m u:65534:r,g::- '" + plot + "'").c_str()), 0);
  ASSERT_EQ(setxattr(plot.c_str(), "user.origin", "kept", 4, 0), 0) << "no user attributes";
  const std::string acl = output_of("getfacl -cnp '" + plot + "' 2>&1");
  ASSERT_NE(acl.find("user:65534:r--"), std::string::npos) << acl;
  // Each way replaces the file the other left.
  const bool both = with_and_without_proc([&] {
    EXPECT_EQ(written(plot), "written");
    EXPECT_EQ(output_of("getfacl -cnp '" + plot + "' 2>&1"), acl);
    EXPECT_EQ(attribute(plot, "user.origin"), "kept");
    EXPECT_EQ(directory_names(dir_), std::vector<std::string>{"plot.svg"});

    // Where the old file cannot be read again, for want of a descriptor, the
    // plot is refused with a message rather than written without its ACL.
    table::ReplacedFile file;
    ASSERT_TRUE(file.open(plot)) << file.failure();
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int next = dup(0);  // the lowest free descriptor
    ::close(next);
    struct rlimit none = {rlim_t(next), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool finished = file.finish("refused");
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_FALSE(finished);
    EXPECT_EQ(file.failure(),
              "cannot keep the extended attributes of \"" + plot + "\": Too many open files");
    EXPECT_EQ(file_text(plot), "new");
    EXPECT_EQ(directory_names(dir_), std::vector<std::string>{"plot.svg"});
  });
  if (!both) GTEST_SKIP() << "/proc cannot be hidden here: needs root and mount namespaces";
}

}  // namespace

namespace {

// Through symbolic links the file they lead to is written, with /proc or
// without it, and the links stay links; a link that leads nowhere yet gets
// its file only once the plot is whole.
TEST_F(ReplacedFileHostile, LinksLeadToTheirFileWithAndWithoutProc) {
  const std::string real = dir_ + "/real", target = real + "/target.svg";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  const std::string link = dir_ + "/link.svg", chain = dir_ + "/chain.svg";
  const std::string absolute = dir_ + "/absolute.svg";
  ASSERT_EQ(symlink("real/target.svg", link.c_str()), 0);
  ASSERT_EQ(symlink("link.svg", chain.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), absolute.c_str()), 0);
  const bool both = with_and_without_proc([&] {
    unlink(target.c_str());
    {
      table::ReplacedFile file;
      ASSERT_TRUE(file.open(chain)) << file.failure();
      EXPECT_EQ(directory_names(real), std::vector<std::string>{});  // nothing before it is whole
    }
    EXPECT_EQ(directory_names(real), std::vector<std::string>{});
    for (const std::string& path : {chain, link, absolute}) {
      EXPECT_EQ(written(path, path), "written");
      EXPECT_EQ(file_text(target), path);
    }
    for (const std::string& path : {chain, link, absolute}) {
      struct stat status;
      EXPECT_TRUE(lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << path;
    }
    EXPECT_EQ(directory_names(real), std::vector<std::string>{"target.svg"});
  });
  if (!both) GTEST_SKIP() << "/proc cannot be hidden here: needs root and mount namespaces";
}

}  // namespace

namespace {

// Whether the kernel links an unnamed file to a name through its descriptor
// (AT_EMPTY_PATH) for this user: before 6.10 only for the privileged.
bool kernel_links_by_descriptor(const std::string& folder) {
  const std::string name = folder + "/linked";
  const int file = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool linked = file >= 0 && linkat(file, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
  if (file >= 0) ::close(file);
  unlink(name.c_str());
  return linked;
}

// Without /proc an unnamed file gets its name through its descriptor, which
// kernels before 6.10 allow only the privileged: where that is refused (as
// there, or as the option makes it here) a named temporary file serves, for
// a new plot and a replaced one, and a run given up leaves nothing. As root
// and as another user, whom such a kernel refuses.
TEST_F(ReplacedFileHostile, WhereAnUnnamedFileCannotBeNamedANamedOneServes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the other user is uid 65534";
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  const bool both = with_and_without_proc([&] {
    for (const bool refused : {false, true}) {
      const table::ReplacedFile::Options options{.link_by_descriptor = !refused};
      for (const bool other_user : {false, true}) {
        const std::string folder = dir_ + (other_user ? "/other" : "/root");
        const std::string plot = folder + "/plot.svg";
        const bool proc = access("/proc/self/fd", F_OK) == 0;
        std::string how = proc ? "with /proc" : "without /proc";
        how += refused ? ", refused" : ", allowed";
        how += other_user ? ", uid 65534" : ", root";
        std::system(("rm -rf '" + folder + "'").c_str());
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), other_user ? kNobody : 0, other_user ? kNobody : 0), 0);
        const auto writes = [&] {
          {
            // Which way is decided at open: a named file shows at once.
            const bool named = !proc && (refused || !kernel_links_by_descriptor(folder));
            table::ReplacedFile file(options);
            ASSERT_TRUE(file.open(plot)) << file.failure() << how;
            EXPECT_EQ(directory_names(folder).size(), named ? 1u : 0u) << how;
            ASSERT_TRUE(file.finish("new")) << file.failure() << how;
          }
          ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
          EXPECT_EQ(written(plot, "replaced", options), "written") << how;
          EXPECT_EQ(mode_of(plot) & 07777, 0640u) << how;
          for (const GivenUp way : kEveryWay) open_and_give_up(plot, way, {}, options);
          EXPECT_EQ(file_text(plot), "replaced") << how;
          EXPECT_EQ(directory_names(folder), std::vector<std::string>{"plot.svg"}) << how;
          unlink(plot.c_str());
          for (const GivenUp way : kEveryWay) open_and_give_up(plot, way, {}, options);
          EXPECT_EQ(directory_names(folder), std::vector<std::string>{}) << how;
        };
        if (other_user) {
          EXPECT_EQ(in_child(become_other_user, writes), 0) << how;
        } else {
          writes();
        }
      }
    }
  });
  if (!both) GTEST_SKIP() << "/proc cannot be hidden here: needs root and mount namespaces";
}

}  // namespace
