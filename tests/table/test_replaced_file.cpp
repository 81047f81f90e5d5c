// The whole-or-nothing file in this process, against a temporary folder: what it keeps
// of the file it replaces, and what others do to the folder meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "folder_test.h"
#include "table/files/replaced_file.h"
#include "written_files.h"

namespace {

using table_test::attribute;
using table_test::directory_names;
using table_test::file_text;
using table_test::mode_of;
using table_test::output_of;
using table_test::written;

class ReplacedFileTest : public table_test::FolderTest {
 protected:
  ReplacedFileTest() : FolderTest("replaced-file") {}

  std::vector<std::string> names() const {
    std::vector<std::string> found = directory_names(dir_);
    std::sort(found.begin(), found.end());
    return found;
  }
};

// The replacement keeps the old file's ACL whole (the mask stays the mask,
// the group gains nothing) and its other extended attributes, as sed -i does.
TEST_F(ReplacedFileTest, ReplacementKeepsTheAclAndTheExtendedAttributes) {
  const std::string plot = dir_ + "/plot.svg";
  { std::ofstream(plot) << "old"; }
  ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -m u:65534:rw '" + plot + "'").c_str()), 0);
  ASSERT_EQ(setxattr(plot.c_str(), "user.origin", "kept", 4, 0), 0) << "no user attributes here";
  const std::string acl = output_of("getfacl -cnp '" + plot + "' 2>&1");
  struct stat before;
  ASSERT_EQ(stat(plot.c_str(), &before), 0);
  ASSERT_NE(acl.find("user:65534:rw-"), std::string::npos) << acl;

  table::ReplacedFile file;
  ASSERT_TRUE(file.open(plot)) << file.failure();
  ASSERT_TRUE(file.finish("new")) << file.failure();
  EXPECT_EQ(file_text(plot), "new");
  EXPECT_EQ(output_of("getfacl -cnp '" + plot + "' 2>&1"), acl);
  EXPECT_EQ(attribute(plot, "user.origin"), "kept");
  struct stat after;
  ASSERT_EQ(stat(plot.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written over
}

// In a folder with a default ACL a replaced file has its own ACL or none,
// never the folder's; a new file takes the folder's, as any new file does.
TEST_F(ReplacedFileTest, AReplacedFileNeverTakesTheFoldersDefaultAcl) {
  const std::string shared = dir_ + "/shared", plot = shared + "/plot.svg";
  ASSERT_EQ(mkdir(shared.c_str(), 0750), 0);
  ASSERT_EQ(std::system(("setfacl -d -m u:65534:rw '" + shared + "'").c_str()), 0);
  const std::string none = "user::rw-\ngroup::r--\nother::---\n\n";
  const std::string own = "user::rw-\nuser:65534:r--\ngroup::---\nmask::r--\nother::---\n\n";
  struct Case {
    const char* old_acl;  // setfacl's arguments for the old file
    std::string acl;
  } cases[] = {
      {"-b", none},
      {"-m u:65534:r,g::-", own},
  };
  for (const bool unnamed : {true, false}) {
    const table::ReplacedFile::Options options{.unnamed_files = unnamed};
    for (const Case& c : cases) {
      { std::ofstream(plot) << "old"; }
      ASSERT_EQ(std::system(("setfacl -b '" + plot + "'").c_str()), 0);
      ASSERT_EQ(chmod(plot.c_str(), 0640), 0);
      ASSERT_EQ(std::system(("setfacl " + std::string(c.old_acl) + " '" + plot + "'").c_str()), 0);
      EXPECT_EQ(written(plot, "new", options), "written");
      EXPECT_EQ(output_of("getfacl -cnp '" + plot + "' 2>&1"), c.acl) << c.old_acl << unnamed;
      EXPECT_EQ(mode_of(plot) & 07777, 0640u) << c.old_acl << unnamed;
    }
    unlink(plot.c_str());
    EXPECT_EQ(written(plot, "new", options), "written");
    EXPECT_NE(output_of("getfacl -cnp '" + plot + "' 2>&1").find("user:65534:rw-"),
              std::string::npos);
    unlink(plot.c_str());
  }
  EXPECT_EQ(directory_names(shared), std::vector<std::string>{});
}

// Sets or clears a folder's append-only flag (chattr +a): names can be made
// in it, never removed or renamed. False where its file system has no such
// flag (tmpfs).
bool set_append_only(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL,
                    ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  return set;
}

// An append-only folder of the test's own, its flag cleared at the end. Where
// the test's folder has no such flag, on a small ext4 file system of the
// test's own where one can be made; none where neither can be (empty).
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::string& dir) {
    std::string folder = dir + "/kept";
    if (mkdir(folder.c_str(), 0700) != 0) return;
    if (!set_append_only(folder, true)) {
      const std::string image = dir + "/ext4.img", mounted = dir + "/mounted";
      if (geteuid() != 0 || mkdir(mounted.c_str(), 0700) != 0 ||
          std::system(("truncate -s 4M '" + image + "' && mkfs.ext4 -q '" + image +
                       "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mounted + "'")
                          .c_str()) != 0)
        return;
      mounted_ = mounted;
      folder = mounted + "/kept";
      if (mkdir(folder.c_str(), 0700) != 0 || !set_append_only(folder, true)) return;
    }
    path_ = folder;
  }
  ~AppendOnlyFolder() {
    if (!path_.empty()) set_append_only(path_, false);
    if (!mounted_.empty()) std::system(("umount '" + mounted_ + "'").c_str());
  }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_, mounted_;
};

// An append-only folder refuses the replacement (a rename removes a name) and
// keeps every name made in it: the refusal makes none, and a new file takes
// its name straight from an unnamed one.
TEST_F(ReplacedFileTest, AnAppendOnlyFolderIsLeftWithoutATemporaryFile) {
  const AppendOnlyFolder folder(dir_);
  if (folder.path().empty()) GTEST_SKIP() << "no append-only folder can be made here";
  const std::string plot = folder.path() + "/plot.svg", other = folder.path() + "/other.svg";
  const std::string last = folder.path() + "/last.svg";
  { std::ofstream(plot) << "old"; }
  for (const bool unnamed : {true, false}) {
    const table::ReplacedFile::Options options{.unnamed_files = unnamed};
    const std::string refused = unnamed ? "cannot put \"" + plot + "\" in place"
                                        : "cannot create a file beside \"" + plot + "\"";
    EXPECT_EQ(written(plot, "new", options), refused + ": Operation not permitted") << unnamed;
    EXPECT_EQ(file_text(plot), "old");
    if (unnamed) {
      EXPECT_EQ(written(other, "new", options), "written");
      EXPECT_EQ(file_text(other), "new");
    } else {
      EXPECT_EQ(written(last, "new", options),
                "cannot create a file beside \"" + last + "\": Operation not permitted");
    }
  }
  std::vector<std::string> names = directory_names(folder.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.svg", "plot.svg"}));
}

// Names planted beside the file, as many as a predictable scheme would try,
// do not stop it, and stay as they were.
TEST_F(ReplacedFileTest, PlantedTemporaryNamesDoNotStopIt) {
  std::vector<std::string> planted;
  for (int attempt = 0; attempt < 100; ++attempt) {
    planted.push_back(".imp-table-" + std::to_string(getpid()) + "-" + std::to_string(attempt) +
                      ".tmp");
    std::ofstream(dir_ + "/" + planted.back()) << "planted";
  }
  // Without unnamed files as well: a named temporary file of its own.
  for (const bool unnamed : {true, false}) {
    for (const bool existing : {false, true}) {
      const std::string plot = dir_ + "/plot.svg";
      unlink(plot.c_str());
      if (existing) std::ofstream(plot) << "old";
      table::ReplacedFile file({.unnamed_files = unnamed});
      ASSERT_TRUE(file.open(plot)) << file.failure();
      ASSERT_TRUE(file.finish("new")) << file.failure();
      EXPECT_EQ(file_text(plot), "new") << unnamed << existing;
    }
  }
  std::vector<std::string> expected = planted;
  expected.push_back("plot.svg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(file_text(dir_ + "/" + planted.front()), "planted");
}

// A name that another file took while the plot was being made is not
// replaced: a message, and the other file stays as it is.
TEST_F(ReplacedFileTest, ANameTakenMeanwhileIsLeftToItsNewFile) {
  for (const int way : {0, 1, 2, 3}) {
    const bool existing = way & 1, unnamed = way & 2;
    const std::string plot = dir_ + "/plot.svg", other = dir_ + "/other";
    unlink(plot.c_str());
    if (existing) std::ofstream(plot) << "old";
    table::ReplacedFile file({.unnamed_files = unnamed});
    ASSERT_TRUE(file.open(plot)) << file.failure();
    { std::ofstream(other) << "theirs"; }
    ASSERT_EQ(rename(other.c_str(), plot.c_str()), 0);
    EXPECT_FALSE(file.finish("new")) << way;
    EXPECT_EQ(file.failure(),
              "cannot put \"" + plot + "\" in place: the name now holds another file");
    EXPECT_EQ(file_text(plot), "theirs") << way;
    EXPECT_EQ(names(), std::vector<std::string>{"plot.svg"});
  }
}

// A link that leads nowhere yet gets its file, made as the shell's ">"
// makes it; given up, nothing of it remains and the link stays a link.
TEST_F(ReplacedFileTest, ALinkToNothingYetGetsItsFileOrNone) {
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink("real/plot.svg", (dir_ + "/link.svg").c_str()), 0);
  for (const bool finished : {false, true}) {
    table::ReplacedFile file;
    ASSERT_TRUE(file.open(dir_ + "/link.svg")) << file.failure();
    if (finished) {
      ASSERT_TRUE(file.finish("new")) << file.failure();
      EXPECT_EQ(file_text(dir_ + "/real/plot.svg"), "new");
    } else {
      file.abandon();
      EXPECT_EQ(directory_names(dir_ + "/real"), std::vector<std::string>{});
    }
    struct stat status;
    ASSERT_EQ(lstat((dir_ + "/link.svg").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
}

// A link that leads nowhere yet is followed where the system's link
// protection would follow it, whatever its setting: in a sticky folder that
// everyone may write, only a link of this user's or of the folder's owner.
TEST_F(ReplacedFileTest, ALinkToNothingYetIsFollowedAsLinkProtectionAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the links belong to uid 65534";
  const std::string real = dir_ + "/real", target = real + "/plot.svg";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
    bool followed;
  } cases[] = {
      {01777, 0, 65534, false},     // another user's link in /tmp
      {01777, 0, 0, true},          // this user's own
      {01777, 65534, 65534, true},  // the folder's owner's
      {0777, 0, 65534, true},       // no sticky bit
      {01775, 0, 65534, true},      // not everyone may write
  };
  for (const Case& c : cases) {
    const std::string shared = dir_ + "/shared", link = shared + "/link.svg";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    char how[64];
    std::snprintf(how, sizeof how, "folder %o of %u, link of %u", unsigned(c.folder_mode),
                  unsigned(c.folder_owner), unsigned(c.link_owner));
    if (c.followed) {
      EXPECT_EQ(written(link), "written") << how;
      EXPECT_EQ(file_text(target), "new") << how;
    } else {
      EXPECT_EQ(written(link), "cannot write \"" + link + "\": Permission denied") << how;
      EXPECT_EQ(directory_names(real), std::vector<std::string>{}) << how;
    }
    EXPECT_TRUE(S_ISLNK(mode_of(link))) << how;
    std::system(("rm -rf '" + shared + "' '" + target + "'").c_str());
  }
}

// Another user's FIFO or file in a shared folder is written only where the
// system's protection of shared folders (fs.protected_fifos,
// fs.protected_regular) would let the shell's ">" open it: such a FIFO would
// otherwise hold the command until its owner reads, and take the plot.
TEST_F(ReplacedFileTest, SharedFoldersProtectTheirFilesAsForTheShell) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the files belong to uid 65534";
  struct Case {
    bool fifo;
    mode_t folder_mode;
    uid_t folder_owner, file_owner;
    int level;
    bool written;
  } cases[] = {
      {true, 01777, 0, 65534, 1, false},     // another user's FIFO in /tmp
      {true, 01777, 0, 65534, 0, true},      // no protection
      {true, 01777, 0, 0, 2, true},          // this user's own
      {true, 01777, 65534, 65534, 2, true},  // the folder's owner's
      {true, 01770, 0, 65534, 1, true},      // only its group may write: level 2
      {true, 01770, 0, 65534, 2, false},
      {false, 01777, 0, 65534, 1, false},  // a regular file alike
      {false, 01777, 0, 65534, 0, true},
      {false, 0777, 0, 65534, 2, true},  // no sticky bit
      {false, 01770, 0, 65534, 2, false},
  };
  for (const Case& c : cases) {
    const std::string shared = dir_ + "/shared", plot = shared + "/plot.svg";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(plot.c_str(), 0666), 0);
    } else {
      std::ofstream(plot) << "old";
      ASSERT_EQ(chmod(plot.c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(plot.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    // A reader, so that a FIFO written by mistake does not hold the test.
    const int reader = c.fifo ? open(plot.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    char how[80];
    std::snprintf(how, sizeof how, "%s of %u in folder %o of %u, level %d",
                  c.fifo ? "FIFO" : "file", unsigned(c.file_owner), unsigned(c.folder_mode),
                  unsigned(c.folder_owner), c.level);
    table::ReplacedFile::Options options;
    options.protected_fifos = options.protected_regular = c.level;
    EXPECT_EQ(written(plot, "new", options),
              c.written ? "written" : "cannot write \"" + plot + "\": Permission denied")
        << how;
    if (c.fifo) {
      char got[8] = {};
      EXPECT_EQ(read(reader, got, sizeof got), c.written ? 3 : 0) << how;
      close(reader);
    } else {
      EXPECT_EQ(file_text(plot), c.written ? "new" : "old") << how;
    }
    std::system(("rm -rf '" + shared + "'").c_str());
  }
}

// Through symbolic links the file they lead to is replaced, and the links
// stay links; links that go round are refused.
TEST_F(ReplacedFileTest, LinksLeadToTheFileTheyName) {
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink("real/target.svg", (dir_ + "/link.svg").c_str()), 0);  // nothing there yet
  ASSERT_EQ(symlink("link.svg", (dir_ + "/chain.svg").c_str()), 0);
  EXPECT_EQ(written(dir_ + "/chain.svg", "first"), "written");
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/link.svg")));
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/chain.svg")));
  EXPECT_EQ(file_text(dir_ + "/real/target.svg"), "first");

  // An absolute link to an existing file; the file keeps its mode.
  ASSERT_EQ(chmod((dir_ + "/real/target.svg").c_str(), 0640), 0);
  ASSERT_EQ(symlink((dir_ + "/real/target.svg").c_str(), (dir_ + "/absolute.svg").c_str()), 0);
  EXPECT_EQ(written(dir_ + "/absolute.svg", "second"), "written");
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/absolute.svg")));
  EXPECT_EQ(mode_of(dir_ + "/real/target.svg") & 07777, 0640u);
  EXPECT_EQ(file_text(dir_ + "/real/target.svg"), "second");

  ASSERT_EQ(symlink("round2.svg", (dir_ + "/round1.svg").c_str()), 0);
  ASSERT_EQ(symlink("round1.svg", (dir_ + "/round2.svg").c_str()), 0);
  EXPECT_EQ(written(dir_ + "/round1.svg"),
            "cannot write \"" + dir_ + "/round1.svg\": Too many levels of symbolic links");

  EXPECT_EQ(names(), (std::vector<std::string>{"absolute.svg", "chain.svg", "link.svg", "real",
                                               "round1.svg", "round2.svg"}));
  EXPECT_EQ(directory_names(dir_ + "/real"), std::vector<std::string>{"target.svg"});
}

// A replaced file keeps its mode, and its owner where root can give it
// away; a read-only one stays as it is, for root as well.
TEST_F(ReplacedFileTest, ReplacedFilesKeepTheirModeAndReadOnlyOnesStay) {
  const std::string plot = dir_ + "/plot.svg";
  for (mode_t mode : {0600, 0640, 0604}) {
    { std::ofstream(plot) << "old"; }
    ASSERT_EQ(chmod(plot.c_str(), mode), 0);
    EXPECT_EQ(written(plot), "written");
    EXPECT_EQ(mode_of(plot) & 07777, mode);
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(plot.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(plot.c_str(), 06755), 0);
    EXPECT_EQ(written(plot), "written");
    struct stat status;
    ASSERT_EQ(stat(plot.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 06755u);  // the same owner and group: set-ID kept
  }

  { std::ofstream(plot, std::ios::trunc) << "old"; }
  ASSERT_EQ(chmod(plot.c_str(), 0444), 0);
  EXPECT_EQ(written(plot), "cannot write \"" + plot + "\": Permission denied");
  EXPECT_EQ(file_text(plot), "old");
  EXPECT_EQ(mode_of(plot) & 07777, 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"plot.svg"});
}

}  // namespace
