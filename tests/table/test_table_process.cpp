// The built table command as a process: exit codes, the encoding of its
// messages, and the plot: a well-formed SVG file, written whole or not at
// all, that renders to a picture with the curve in its plot area.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "folder_test.h"
#include "table/plot/error_plot.h"
#include "table/plot/value_plot.h"

namespace {

using table_test::directory_names;
using table_test::file_text;

constexpr const char* kCommand = TABLE_COMMAND;

// How a run of the command ended: its exit code (-1 when a signal ended
// it), the signal, and what it wrote to the helper's files.
struct Ended {
  int code = -1;
  int signal = 0;
  std::string out;  // when standard output went to the helper's file
  std::string err;
};

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// In a child: becomes the command with the arguments.
[[noreturn]] void exec_command(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(kCommand)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(kCommand, argv.data());
  _exit(127);
}

class TableProcess : public table_test::FolderTest {
 protected:
  TableProcess() : FolderTest("table-process") {}

  // The command started with the environment variables added, standard
  // output on out_fd (-1: the helper's file), standard error into the
  // helper's file; in_child runs in the child before the command starts.
  pid_t start(const std::vector<std::string>& arguments, int out_fd = -1,
              const std::function<void()>& in_child = {},
              const std::vector<std::string>& env = {}) {
    const std::string out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (out_fd < 0) out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      for (const std::string& variable : env) putenv(const_cast<char*>(variable.c_str()));
      if (in_child) in_child();
      exec_command(arguments);
    }
    return pid;
  }

  // How the command started ended; the helper's files read and removed.
  Ended wait_for(pid_t pid) {
    const std::string out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    int status = 0;
    waitpid(pid, &status, 0);
    Ended ended;
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.out = file_text(out);
    ended.err = file_text(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return ended;
  }

  Ended run(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {}) {
    return wait_for(start(arguments, -1, {}, env));
  }

  // The names in the test's folder, without the helper's own files.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const std::string& name : directory_names(dir_))
      if (name != ".stderr" && name != ".stdout") found.push_back(name);
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(TableProcess, ExitCodesAndMessagesInTheTerminalsEncoding) {
  const Ended table = run({"0", "1", "5", "1", "0.001"});
  EXPECT_EQ(table.code, 0);
  EXPECT_EQ(table.out,
            "i,x,y,intervals,status\n"
            "1,0.00000000000000E+000,2.00000000000000E+000,15,\n"
            "2,2.50000000000000E-001,2.57943462116980E+000,14,\n"
            "3,5.00000000000000E-001,3.19491774926304E+000,13,\n"
            "4,7.50000000000000E-001,3.88009831463927E+000,13,\n"
            "5,1.00000000000000E+000,4.67050186337443E+000,12,\n");
  EXPECT_EQ(table.err, "");  // standard error is no terminal: no progress line

  // The rows before the overflow are out before its message.
  const Ended overflow = run({"709", "711", "3", "0", "1"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_EQ(overflow.out,
            "i,x,y,intervals,status\n1,7.09000000000000E+002,8.21840746155497E+307,2,\n");
  EXPECT_EQ(overflow.err,
            "integral_method_pryamoug-table: Runtime error 205: row 2 "
            "(x = 7.10000000000000E+002) left the range of a double\n");

  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    const Ended reversed = run({"2", "1", "3", "1", "1"}, {locale});
    EXPECT_EQ(reversed.code, 1);
    EXPECT_EQ(reversed.err,
              "integral_method_pryamoug-table: Конечное значение Х не может быть меньше "
              "начального!\n")
        << locale;
  }
  EXPECT_EQ(run({"0", "1", "x", "1", "1"}).code, 106);
  EXPECT_EQ(run({"0", "1", "32768", "1", "1"}).code, 201);
  EXPECT_EQ(run({"0", "1"}).code, 2);
  EXPECT_EQ(run({"--help"}).code, 0);
}

// Pixels of a rendered plot.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool curve(int x, int y) const {
    const uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
    return p[2] > 150 && p[0] < 120 && p[2] > p[0] + 60;  // the curve's blue
  }
  int curve_pixels(int x0, int y0, int x1, int y1) const {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += curve(x, y);
    return count;
  }
};

Picture rendered(const std::string& svg, const std::string& png) {
  Picture picture;
  const std::string command = "rsvg-convert -o '" + png + "' '" + svg + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) {
    ADD_FAILURE() << "no PNG: " << png;
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr));
  return picture;
}

bool well_formed(const std::string& svg) {
  return std::system(("xmllint --noout '" + svg + "'").c_str()) == 0;
}

struct PlotCase {
  std::vector<std::string> arguments;
  bool curve;  // something to draw
  std::string in_svg;
};

TEST_F(TableProcess, PlotsAreWellFormedAndRender) {
  using A = table::PlotArea;
  const PlotCase cases[] = {
      // The values in the rows' digits: screen digits on two lines, exact ones on one.
      {{"0", "3", "4", "1", "1e-6"},
       true,
       ">a = 1.00000000000000E+000,  Eps = 1.00000000000000E-006<"},
      {{"0", "3", "4", "1", "1e-6", "--digits", "exact"},
       true,
       ">Xn = 0,  Xk = 3,  N = 4,  a = 1,  Eps = 1e-06<"},
      {{"-7", "3", "201", "1", "1e-6"}, true, "6 discontinuities (dashed)"},
      {{"-7", "3", "201", "1", "1e-6", "--log-y"}, true, "values ≤ 0 left out"},
      {{"700", "709", "50", "1", "1e-9", "--log-y"}, true, "10³⁰⁷"},
      {{"1.5", "1.5", "3", "-1", "1e-6"}, false, "no value to draw"},
      {{"3", "3", "1", "0", "1"}, true, "<circle"},  // one row: a dot
      {{"-1e-300", "1e-300", "3", "0", "1"}, true, "N = 3"},
  };
  int n = 0;
  for (const PlotCase& c : cases) {
    const std::string svg = dir_ + "/plot" + std::to_string(n) + ".svg";
    const std::string png = dir_ + "/plot" + std::to_string(n++) + ".png";
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--plot", svg});
    const Ended ended = run(arguments);
    ASSERT_EQ(ended.code, 0) << ended.err;
    EXPECT_TRUE(well_formed(svg)) << svg;
    const std::string text = file_text(svg);
    EXPECT_NE(text.find(c.in_svg), std::string::npos) << c.in_svg;
    const Picture picture = rendered(svg, png);
    ASSERT_EQ(picture.width, A::kWidth);
    ASSERT_EQ(picture.height, A::kHeight);
    const int inside = picture.curve_pixels(A::kLeft, A::kTop, A::kRight, A::kBottom);
    EXPECT_EQ(inside > 0, c.curve) << svg << ": " << inside;
    // Nothing of the curve outside its area.
    EXPECT_EQ(picture.curve_pixels(0, 0, A::kWidth, A::kTop - 3) +
                  picture.curve_pixels(0, A::kBottom + 3, A::kWidth, A::kHeight),
              0)
        << svg;
  }
}

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// Every row is marked where the rows lie far enough apart to be told apart.
TEST_F(TableProcess, RowsAreMarkedWhereTheyCanBeSeen) {
  const std::string svg = dir_ + "/dots.svg";
  for (const auto& [rows, dots] : {std::pair{"60", 60u}, {"121", 121u}, {"200", 0u}}) {
    ASSERT_EQ(run({"0", "3", rows, "1", "1e-6", "--plot", svg}).code, 0);
    EXPECT_EQ(count(file_text(svg), "<circle"), dots) << rows;
  }
}

// With a = −1, every row from x = 1.25 on is a discontinuity: the curve ends
// at x = 1 and leaves the rest of the plot empty.
TEST_F(TableProcess, DiscontinuitiesAreGaps) {
  using A = table::PlotArea;
  const std::string svg = dir_ + "/gaps.svg";
  ASSERT_EQ(run({"-1", "5", "25", "-1", "1e-6", "--plot", svg}).code, 0);
  const Picture picture = rendered(svg, dir_ + "/gaps.png");
  ASSERT_EQ(picture.width, A::kWidth);
  // x = 1 on an axis from −1 to 5 with 2 % of room on either side.
  const int end_of_curve = A::kLeft + static_cast<int>((A::kRight - A::kLeft) * 2.12 / 6.24);
  EXPECT_GT(picture.curve_pixels(A::kLeft, A::kTop, end_of_curve, A::kBottom), 100);
  EXPECT_GT(picture.curve_pixels(end_of_curve - 10, A::kTop, end_of_curve, A::kBottom), 0);
  EXPECT_EQ(picture.curve_pixels(end_of_curve + 5, A::kTop, A::kRight, A::kBottom), 0);
}

TEST_F(TableProcess, PlotFilesAreWrittenWholeOrNotAtAll) {
  // A plain path: blanks and shell characters are part of the name.
  const std::string odd = dir_ + "/a b;$(touch x)*.svg";
  ASSERT_EQ(run({"0", "1", "3", "1", "1", "--plot=" + odd}).code, 0);
  EXPECT_TRUE(well_formed(odd));
  EXPECT_FALSE(exists(dir_ + "/x"));

  // An existing file is replaced.
  const std::string plot = dir_ + "/plot.svg";
  { std::ofstream(plot) << "old"; }
  ASSERT_EQ(run({"0", "1", "3", "1", "1", "--plot", plot}).code, 0);
  EXPECT_EQ(file_text(plot).rfind("<?xml", 0), 0u);

  // A directory that does not exist: the message before any row.
  const Ended missing = run({"0", "1", "3", "1", "1", "--plot", dir_ + "/none/plot.svg"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

  // A directory in the file's place: refused before any row.
  mkdir((dir_ + "/taken.svg").c_str(), 0700);
  const Ended taken = run({"0", "1", "3", "1", "1", "--plot", dir_ + "/taken.svg"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_EQ(taken.out, "");
  EXPECT_NE(taken.err.find("Is a directory"), std::string::npos) << taken.err;

  // An overflow makes no plot, and removes the one begun.
  const Ended overflow = run({"709", "711", "3", "0", "1", "--plot", dir_ + "/over.svg"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_FALSE(exists(dir_ + "/over.svg"));

  // Nothing else was left behind.
  std::vector<std::string> names = directory_names(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a b;$(touch x)*.svg", "plot.svg", "taken.svg"}));
}

mode_t mode_of(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

const std::vector<std::string> kShortTable = {"0", "1", "3", "1", "1"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// "-", /dev/stdout, or the file standard output goes to: the plot, or the
// error plot, takes standard output alone, without the rows.
TEST_F(TableProcess, PlotOnStandardOutputTakesItAlone) {
  const std::string out = dir_ + "/out.svg", stdout_link = dir_ + "/stdout";
  ASSERT_EQ(symlink("/proc/self/fd/1", stdout_link.c_str()), 0);  // as /dev/stdout is
  const std::pair<std::vector<std::string>, std::string> plots[] = {
      {{"--plot"}, "<title>y(x)"}, {{"--reference", "--plot-error"}, "<title>|S − S_exact|"}};
  for (const auto& [option, title] : plots) {
    for (const std::string& path : {std::string("-"), stdout_link, out}) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const pid_t pid = start(with(with(kShortTable, option), {path}), out_fd);
      ::close(out_fd);
      const Ended ended = wait_for(pid);
      ASSERT_EQ(ended.code, 0) << path << ": " << ended.err;
      const std::string text = file_text(out);
      EXPECT_EQ(text.rfind("<?xml", 0), 0u) << path;
      EXPECT_NE(text.find(title), std::string::npos) << path;
      EXPECT_EQ(text.find("i,x,y"), std::string::npos) << path;
      EXPECT_TRUE(well_formed(out)) << path;
    }
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"out.svg", "stdout"}));  // no file named "-"
  EXPECT_TRUE(S_ISLNK(mode_of(stdout_link)));
}

// Standard output takes one plot at most, and two plots never share a file,
// however it is named: refused before any row, nothing made.
TEST_F(TableProcess, TwoPlotsNeverShareAPlace) {
  const std::string stdout_link = dir_ + "/stdout", plot = dir_ + "/plot.svg";
  ASSERT_EQ(symlink("/proc/self/fd/1", stdout_link.c_str()), 0);
  const std::vector<std::string> table = with(kShortTable, {"--reference"});
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--plot", "-", "--plot-error", "-"}, "name the same file"},
      {{"--plot", "-", "--plot-error", stdout_link}, "both go to standard output"},
      {{"--plot", stdout_link, "--plot-error", "-"}, "both go to standard output"},
      {{"--plot", plot, "--plot-error", dir_ + "/./plot.svg"}, "name the same file"},
      {{"--plot", plot, "--plot-error", dir_ + "/none/error.svg"}, ""},  // no such folder
  };
  for (const auto& [plots, problem] : cases) {
    const Ended ended = run(with(table, plots));
    if (problem.empty()) {
      EXPECT_EQ(ended.code, 1) << ended.err;
    } else {
      EXPECT_EQ(ended.code, 2) << plots[3];
      EXPECT_NE(ended.err.find(problem), std::string::npos) << ended.err;
    }
    EXPECT_EQ(ended.out, "") << plots[3];
    EXPECT_EQ(names(), std::vector<std::string>{"stdout"}) << plots[3];
  }

  // One plot on standard output, the other in a file.
  const Ended split = run(with(table, {"--plot", plot, "--plot-error", "-"}));
  ASSERT_EQ(split.code, 0) << split.err;
  EXPECT_EQ(split.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(split.out.find("<title>|S − S_exact|"), std::string::npos);
  EXPECT_NE(file_text(plot).find("<title>y(x)"), std::string::npos);
}

// A device node of the test's own where it may make one (root), so that a
// command that replaced device nodes would replace only that; the system's
// own elsewhere, where nobody but root could replace it.
std::string device_node(const std::string& dir, const char* name, unsigned minor) {
  const std::string own = dir + "/" + name;
  if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
  return std::string("/dev/") + name;
}

// What a FIFO's reader gets while writer runs, up to the first end of file
// (as cat reads it). The reader waits at most ten seconds: a command that
// replaced the FIFO never comes. A command that opens the FIFO again after
// that end finds a reader that leaves at once, so that it fails rather than
// waits for ever.
std::string read_fifo(const std::string& fifo, const std::function<void()>& writer) {
  std::string read_back;
  std::atomic<bool> written = false;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    for (int waits = 0; waits < 1000;) {
      // No writer yet is no end: the FIFO hangs up only once one has gone.
      struct pollfd ready = {fd, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) {
        ++waits;
        continue;
      }
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        read_back.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // the writer has gone
      }
    }
    ::close(fd);
    for (int waits = 0; !written && waits < 1000; ++waits) {
      ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
      ::usleep(10 * 1000);
    }
  });
  writer();
  written = true;
  reader.join();
  return read_back;
}

// What is not a regular file is written as it is, and stays what it is.
TEST_F(TableProcess, DevicesAndFifosAreWrittenInPlace) {
  const std::string null = device_node(dir_, "null", 3), full = device_node(dir_, "full", 7);
  const Ended to_null = run(with(kShortTable, {"--plot", null}));
  EXPECT_EQ(to_null.code, 0) << to_null.err;
  EXPECT_TRUE(S_ISCHR(mode_of(null)));

  const Ended to_full = run(with(kShortTable, {"--plot", full}));
  EXPECT_EQ(to_full.code, 1);
  EXPECT_NE(to_full.err.find(full + "\": No space left on device"), std::string::npos)
      << to_full.err;
  EXPECT_TRUE(S_ISCHR(mode_of(full)));

  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{"--plot"}, {"--reference", "--plot-error"}}) {
    Ended piped;
    const std::string read_back =
        read_fifo(fifo, [&] { piped = run(with(with(kShortTable, option), {fifo})); });
    EXPECT_EQ(piped.code, 0) << piped.err;
    // One whole picture: a command that opened the FIFO twice would have
    // ended the reader's first.
    EXPECT_EQ(read_back.rfind("<?xml", 0), 0u) << option.back();
    ASSERT_GE(read_back.size(), 7u);
    EXPECT_EQ(read_back.substr(read_back.size() - 7), "</svg>\n");
    EXPECT_EQ(count(read_back, "<?xml"), 1u);
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  }
  for (const std::string& name : names())
    EXPECT_TRUE(name == "fifo" || name == "null" || name == "full") << name;
}

// In a child, as uid 65534: flips the name between a file of this user's
// own (set-user-ID, or a FIFO it reads, so that a writer never waits) and a
// link to the victim, as fast as it can, until killed. One byte on ready
// once the flips begin.
[[noreturn]] void swap_names(const std::string& plot, const std::string& victim, bool fifo,
                             int ready) {
  constexpr uid_t kNobody = 65534;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
  const std::string folder = plot.substr(0, plot.rfind('/'));
  const std::string own = folder + "/own", to_victim = folder + "/link", hard = folder + "/hard";
  int reader = -1;
  if (fifo) {
    if (mkfifo(own.c_str(), 0666) != 0) _exit(1);
    reader = ::open(own.c_str(), O_RDONLY | O_NONBLOCK);
  } else {
    const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || fchmod(fd, 06777) != 0) _exit(1);
    ::close(fd);
  }
  if (::write(ready, "!", 1) != 1) _exit(1);
  char drained[4096];
  for (;;) {
    symlink(victim.c_str(), to_victim.c_str());
    rename(to_victim.c_str(), plot.c_str());
    link(own.c_str(), hard.c_str());
    rename(hard.c_str(), plot.c_str());
    if (reader >= 0)
      while (::read(reader, drained, sizeof drained) > 0) {
      }
  }
}

// Another user swaps the plot's name in a sticky folder that everyone can
// write, as /tmp is, while root writes the plot there: between a file of
// their own and a link to root's file in a folder only root can enter.
// Whatever the command meets, root's file keeps its owner and mode and holds
// its old bytes or one whole plot.
TEST_F(TableProcess, NamesSwappedByAnotherUserNeverReachAFileBehindThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the swapping user is uid 65534";
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);  // the other user passes through, sees nothing
  const std::string hidden = dir_ + "/hidden", victim = hidden + "/victim";
  const std::string shared = dir_ + "/shared", plot = shared + "/x.svg";
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  // Longer than a plot: a plot written over it in place leaves its tail.
  const std::string old_bytes = std::string(8000, 'r') + "\n";
  const std::vector<std::string> table = {"0", "1", "1", "1", "0.1"};
  ASSERT_EQ(run(with(table, {"--plot", dir_ + "/whole.svg"})).code, 0);
  const std::string whole = file_text(dir_ + "/whole.svg");
  // The swaps on a CPU of their own, the last this test may use, so that
  // they run truly beside the command.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t last;
  CPU_ZERO(&last);
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &last);
      break;
    }
  }

  for (const bool fifo : {false, true}) {
    const char* race = fifo ? "FIFO race" : "link race";
    unlink(victim.c_str());
    { std::ofstream(victim) << old_bytes; }
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t swapper = fork();
    if (swapper == 0) {
      sched_setaffinity(0, sizeof last, &last);
      swap_names(plot, victim, fifo, ready[1]);
    }
    ::close(ready[1]);
    char started = 0;
    const bool swapping = ::read(ready[0], &started, 1) == 1;
    ::close(ready[0]);
    for (int attempt = 0, faults = 0; swapping && attempt < 200 && faults == 0; ++attempt) {
      const Ended ended = run(with(table, {"--plot", plot}));
      // A plot of root's own in the name would stop the swaps: the folder is sticky.
      unlink(plot.c_str());
      EXPECT_TRUE(ended.code == 0 || ended.code == 1) << ended.code << ": " << ended.err;
      struct stat status = {};
      stat(victim.c_str(), &status);
      const std::string text = file_text(victim);
      faults = (status.st_uid != 0) + ((status.st_mode & 07777) != 0600) +
               (text != old_bytes && text != whole);
      EXPECT_EQ(faults, 0) << race << ", run " << attempt << ": owner " << status.st_uid
                           << ", mode " << std::oct << (status.st_mode & 07777) << std::dec << ", "
                           << text.size() << " bytes";
      // Replaced whole, as a link to it asks: its old bytes again, so that a
      // plot written over it in place would show.
      if (text == whole) std::ofstream(victim, std::ios::trunc) << old_bytes;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_TRUE(swapping) << race << ": the swapping user could not start";
    std::system(("rm -rf '" + shared + "'/*").c_str());
  }
}

// A signal mid-table, whichever ends the run, leaves the old plot as it was
// and nothing beside it; the size limit's signal does not end it.
TEST_F(TableProcess, NoSignalLeavesAFileBehind) {
  const std::string plot = dir_ + "/plot.svg";
  for (int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 1, SIGKILL, SIGXFSZ}) {
    { std::ofstream(plot) << "old"; }
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = start(with({"0", "1", "32767", "1", "1"}, {"--plot", plot}), pipe_fds[1]);
    ::close(pipe_fds[1]);
    // The rows fill the pipe nobody reads: the command waits there, mid-table.
    struct pollfd readable = {pipe_fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 10000), 1);
    ::usleep(50 * 1000);
    kill(pid, signal_number);
    if (signal_number == SIGXFSZ) {
      EXPECT_GT(file_text("/proc/self/fd/" + std::to_string(pipe_fds[0])).size(), 1000000u);
    }
    ::close(pipe_fds[0]);
    const Ended ended = wait_for(pid);
    if (signal_number == SIGXFSZ) {
      EXPECT_EQ(ended.code, 0) << ended.err;
      EXPECT_TRUE(well_formed(plot));
    } else {
      EXPECT_EQ(ended.signal, signal_number) << ended.code;
      EXPECT_EQ(file_text(plot), "old") << signal_number;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"plot.svg"}) << signal_number;
  }
}

// A signal that ends the command mid-table takes the progress line away
// from the terminal on standard error before the command ends.
TEST_F(TableProcess, AnEndingSignalErasesTheProgressLine) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Standard output is a pipe read only once the line is due to show.
  const pid_t pid = start({"0", "1", "32767", "1", "1"}, pipe_fds[1], [&] { dup2(slave, 2); });
  ::close(pipe_fds[1]);
  ::close(slave);
  ::usleep(700 * 1000);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen;
  char buffer[65536];
  bool signalled = false;
  for (int waits = 0; waits < 1000; ++waits) {
    // A little of the rows at a time: the table goes on slowly.
    [[maybe_unused]] const ssize_t rows_read = ::read(pipe_fds[0], buffer, 16384);
    ssize_t got;
    while ((got = ::read(master, buffer, sizeof buffer)) > 0)
      screen.append(buffer, static_cast<size_t>(got));
    if (got < 0 && errno == EIO) break;  // the command has gone
    if (!signalled && screen.find("rows ") != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
    }
    ::usleep(10 * 1000);
  }
  ::close(pipe_fds[0]);
  ::close(master);
  EXPECT_EQ(wait_for(pid).signal, SIGINT);
  ASSERT_TRUE(signalled) << "no progress line: " << screen;
  EXPECT_EQ(screen.substr(screen.rfind('\r')), "\r\x1b[K") << screen;
}

// Both plots are open while the rows are formed: a signal leaves both old
// files as they were, and nothing beside them.
TEST_F(TableProcess, NoSignalLeavesEitherPlotBehind) {
  const std::string plot = dir_ + "/plot.svg", error = dir_ + "/error.svg";
  for (int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    { std::ofstream(plot) << "old"; }
    { std::ofstream(error) << "old"; }
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid =
        start({"0", "1", "32767", "1", "1", "--reference", "--plot", plot, "--plot-error", error},
              pipe_fds[1]);
    ::close(pipe_fds[1]);
    struct pollfd readable = {pipe_fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 10000), 1);
    ::usleep(50 * 1000);
    kill(pid, signal_number);
    ::close(pipe_fds[0]);
    EXPECT_EQ(wait_for(pid).signal, signal_number);
    EXPECT_EQ(file_text(plot), "old") << signal_number;
    EXPECT_EQ(file_text(error), "old") << signal_number;
    EXPECT_EQ(names(), (std::vector<std::string>{"error.svg", "plot.svg"})) << signal_number;
  }
}

// Past the file size limit a write fails: a message and exit code 1, the
// rows before it kept, the old plot as it was.
TEST_F(TableProcess, FileSizeLimitEndsWithAMessage) {
  const std::string rows = dir_ + "/rows.csv", plot = dir_ + "/plot.svg";
  { std::ofstream(plot) << "old"; }
  auto limited = [](rlim_t bytes) {
    return [bytes] {
      struct rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
  };
  const int rows_fd = ::open(rows.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Ended rows_limited = wait_for(start({"0", "1", "3000", "1", "1"}, rows_fd, limited(20000)));
  ::close(rows_fd);
  EXPECT_EQ(rows_limited.code, 1);
  EXPECT_NE(rows_limited.err.find("cannot write the table: File too large"), std::string::npos)
      << rows_limited.err;
  EXPECT_EQ(file_text(rows).size(), 20000u);

  const int null_fd = ::open("/dev/null", O_WRONLY);
  const Ended plot_limited =
      wait_for(start({"0", "1", "300", "1", "1", "--plot", plot}, null_fd, limited(2000)));
  ::close(null_fd);
  EXPECT_EQ(plot_limited.code, 1);
  EXPECT_NE(plot_limited.err.find("File too large"), std::string::npos) << plot_limited.err;
  EXPECT_EQ(file_text(plot), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"plot.svg", "rows.csv"}));
}

// A non-blocking standard output whose reader is slow is waited for.
TEST_F(TableProcess, FullNonBlockingOutputLosesNoRow) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"0", "1", "32767", "1", "1"},
        std::vector<std::string>{"0", "1", "32767", "1", "1", "--plot", "-"}}) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[1], F_SETFL, fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
    const pid_t pid = start(arguments, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ::usleep(200 * 1000);  // the pipe is full meanwhile
    const std::string out = file_text("/proc/self/fd/" + std::to_string(pipe_fds[0]));
    ::close(pipe_fds[0]);
    const Ended ended = wait_for(pid);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    if (arguments.back() == "-") {
      EXPECT_EQ(out.substr(out.size() - 7), "</svg>\n");
    } else {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 32768);
    }
  }
}

}  // namespace

namespace {

// The colours of the reference's marks, as rendered.
bool exact_curve(const uint8_t* p) { return p[0] > 200 && p[1] > 100 && p[1] < 180 && p[2] < 90; }
bool pole_band(const uint8_t* p) {
  return p[0] > 235 && p[1] > 195 && p[1] < 212 && p[2] > 190 && p[2] < 208;
}
bool eps_line(const uint8_t* p) { return p[1] > p[0] + 50 && p[1] > p[2] + 50; }

int pixels(const Picture& picture, bool (*colour)(const uint8_t*), int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      count += colour(&picture.rgb[static_cast<size_t>((y * picture.width + x) * 3)]);
  return count;
}

// With a = −1 the rows from x = 1 on have a pole in [1, 5]: shaded, on both
// plots; the exact curve runs under the table's values, the error plot has
// its line at Eps.
TEST_F(TableProcess, ReferencePlotsRender) {
  using A = table::PlotArea;
  const std::string plot = dir_ + "/y.svg", error = dir_ + "/error.svg";
  const Ended ended =
      run({"-3", "3", "121", "-1", "1e-6", "--reference", "--plot", plot, "--plot-error", error});
  ASSERT_EQ(ended.code, 0) << ended.err;
  for (const std::string& svg : {plot, error}) {
    EXPECT_TRUE(well_formed(svg)) << svg;
    const Picture picture = rendered(svg, svg + ".png");
    ASSERT_EQ(picture.width, A::kWidth);
    // x = 1 on an axis from −3 to 3 with 2 % of room on either side.
    const int one = A::kLeft + static_cast<int>((A::kRight - A::kLeft) * 4.12 / 6.24);
    EXPECT_EQ(pixels(picture, pole_band, A::kLeft, A::kTop, one - 10, A::kBottom), 0) << svg;
    EXPECT_GT(pixels(picture, pole_band, one + 10, A::kTop, A::kRight, A::kBottom), 10000) << svg;
    EXPECT_GT(picture.curve_pixels(A::kLeft, A::kTop, one, A::kBottom), 300) << svg;
    if (svg == plot) {
      EXPECT_GT(pixels(picture, exact_curve, A::kLeft, A::kTop, one, A::kBottom), 300);
      EXPECT_NE(file_text(svg).find("y from the exact S"), std::string::npos);
    } else {
      EXPECT_GT(pixels(picture, eps_line, A::kLeft, A::kTop, A::kRight, A::kBottom), 300);
      // Eps as the subtitle writes it.
      EXPECT_NE(file_text(svg).find("Eps = 1.00000000000000E-006"), std::string::npos);
    }
  }
  // No line where Eps is not positive; rows whose S is the exact value are
  // left out of the logarithmic axis, and said so.
  ASSERT_EQ(run({"0", "1", "5", "1", "-1", "--reference", "--plot-error", error}).code, 0);
  EXPECT_NE(file_text(error).find("Eps ≤ 0: no line"), std::string::npos);
  EXPECT_TRUE(well_formed(error));
}

TEST_F(TableProcess, ErrorPlotsAreWrittenWholeOrNotAtAll) {
  const std::vector<std::string> table = {"0", "1", "3", "1", "1", "--reference"};
  auto with_plot = [&](const std::string& path) {
    std::vector<std::string> arguments = table;
    arguments.insert(arguments.end(), {"--plot-error", path});
    return arguments;
  };
  // A directory that does not exist: the message before any row.
  const Ended missing = run(with_plot(dir_ + "/none/error.svg"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

  // A directory in the file's place: refused before any row, and the other
  // plot is not made either.
  mkdir((dir_ + "/taken.svg").c_str(), 0700);
  const Ended taken = run(with(with_plot(dir_ + "/taken.svg"), {"--plot", dir_ + "/y.svg"}));
  EXPECT_EQ(taken.code, 1);
  EXPECT_EQ(taken.out, "");
  EXPECT_NE(taken.err.find("Is a directory"), std::string::npos) << taken.err;
  EXPECT_FALSE(exists(dir_ + "/y.svg"));

  // A device that takes nothing: found as the error plot is written, after
  // the plot is in place.
  const std::string full = device_node(dir_, "full", 7);
  const Ended no_space = run(with(with_plot(full), {"--plot", dir_ + "/y.svg"}));
  EXPECT_EQ(no_space.code, 1);
  EXPECT_NE(no_space.err.find(full + "\": No space left on device"), std::string::npos)
      << no_space.err;
  EXPECT_TRUE(well_formed(dir_ + "/y.svg"));

  // An overflow makes no plot.
  const Ended overflow = run({"709", "711", "3", "0", "1", "--reference", "--plot-error",
                              dir_ + "/over.svg", "--plot", dir_ + "/over-y.svg"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_FALSE(exists(dir_ + "/over.svg"));
  EXPECT_FALSE(exists(dir_ + "/over-y.svg"));

  std::vector<std::string> left = names();
  std::erase(left, "full");  // the test's own device node, where it could make one
  EXPECT_EQ(left, (std::vector<std::string>{"taken.svg", "y.svg"}));
}

}  // namespace
