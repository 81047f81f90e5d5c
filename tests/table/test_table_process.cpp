// The built table command as a process: exit codes, the encoding of its
// messages, and the plot: a well-formed SVG file, written whole or not at
// all, that renders to a picture with the curve in its plot area.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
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
#include "table/svg_plot.h"

namespace {

using table_test::directory_names;
using table_test::file_text;

constexpr const char* kCommand = TABLE_COMMAND;

struct Ended {
  int code = -1;
  std::string out;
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

class TableProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/table-process-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The command started with standard output on out_fd and standard error
  // into .stderr; in_child runs in the child before the command starts.
  pid_t start(const std::vector<std::string>& arguments, int out_fd,
              const std::function<void()>& in_child = {}) {
    const std::string err = dir_ + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      if (in_child) in_child();
      exec_command(arguments);
    }
    return pid;
  }

  std::string errors() const { return file_text(dir_ + "/.stderr"); }

  // The names in the test's folder, without the helpers' own files.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const std::string& name : directory_names(dir_))
      if (name != ".stderr" && name != ".stdout") found.push_back(name);
    std::sort(found.begin(), found.end());
    return found;
  }

  // The command with its arguments, standard output and error into files,
  // with the given environment variables added.
  Ended run(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {}) {
    const std::string out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
      int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      for (const std::string& variable : env) putenv(const_cast<char*>(variable.c_str()));
      exec_command(arguments);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ended ended;
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.out = file_text(out);
    ended.err = file_text(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return ended;
  }

  std::string dir_;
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

// Through symbolic links the plot replaces the file they lead to, and the
// links stay links.
TEST_F(TableProcess, PlotsGoThroughSymbolicLinks) {
  mkdir((dir_ + "/real").c_str(), 0700);
  ASSERT_EQ(symlink("real/target.svg", (dir_ + "/link.svg").c_str()), 0);  // nothing there yet
  ASSERT_EQ(symlink("link.svg", (dir_ + "/chain.svg").c_str()), 0);
  ASSERT_EQ(run(with(kShortTable, {"--plot", dir_ + "/chain.svg"})).code, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/link.svg")));
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/chain.svg")));
  EXPECT_TRUE(S_ISREG(mode_of(dir_ + "/real/target.svg")));
  EXPECT_TRUE(well_formed(dir_ + "/real/target.svg"));

  // An absolute link to an existing file; the file keeps its mode.
  ASSERT_EQ(chmod((dir_ + "/real/target.svg").c_str(), 0640), 0);
  ASSERT_EQ(symlink((dir_ + "/real/target.svg").c_str(), (dir_ + "/absolute.svg").c_str()), 0);
  ASSERT_EQ(run(with({"0", "2", "3", "1", "1"}, {"--plot", dir_ + "/absolute.svg"})).code, 0);
  EXPECT_TRUE(S_ISLNK(mode_of(dir_ + "/absolute.svg")));
  EXPECT_EQ(mode_of(dir_ + "/real/target.svg") & 07777, 0640u);
  EXPECT_NE(file_text(dir_ + "/real/target.svg").find("Xk = 2"), std::string::npos);

  // Links that go round: refused before any row.
  ASSERT_EQ(symlink("round2.svg", (dir_ + "/round1.svg").c_str()), 0);
  ASSERT_EQ(symlink("round1.svg", (dir_ + "/round2.svg").c_str()), 0);
  const Ended round = run(with(kShortTable, {"--plot", dir_ + "/round1.svg"}));
  EXPECT_EQ(round.code, 1);
  EXPECT_EQ(round.out, "");
  EXPECT_NE(round.err.find("Too many levels of symbolic links"), std::string::npos) << round.err;

  EXPECT_EQ(names(), (std::vector<std::string>{"absolute.svg", "chain.svg", "link.svg", "real",
                                               "round1.svg", "round2.svg"}));
  EXPECT_EQ(directory_names(dir_ + "/real"), std::vector<std::string>{"target.svg"});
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
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << ": " << errors();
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

TEST_F(TableProcess, ReplacedFilesKeepTheirModeAndReadOnlyOnesStay) {
  const std::string plot = dir_ + "/plot.svg";
  for (mode_t mode : {0600, 0640, 0604}) {
    { std::ofstream(plot) << "old"; }
    ASSERT_EQ(chmod(plot.c_str(), mode), 0);
    ASSERT_EQ(run(with(kShortTable, {"--plot", plot})).code, 0);
    EXPECT_EQ(mode_of(plot) & 07777, mode);
    EXPECT_TRUE(well_formed(plot));
  }
  if (geteuid() == 0) {  // root can give the file away: the replacement keeps its owner
    ASSERT_EQ(chown(plot.c_str(), 65534, 65534), 0);
    ASSERT_EQ(run(with(kShortTable, {"--plot", plot})).code, 0);
    struct stat status;
    ASSERT_EQ(stat(plot.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }

  // Read-only, for root as well: refused before any row, and left as it was.
  { std::ofstream(plot) << "old"; }
  ASSERT_EQ(chmod(plot.c_str(), 0444), 0);
  const Ended refused = run(with(kShortTable, {"--plot", plot}));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
  EXPECT_EQ(file_text(plot), "old");
  EXPECT_EQ(mode_of(plot) & 07777, 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"plot.svg"});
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
    int status = 0;
    waitpid(pid, &status, 0);
    if (signal_number == SIGXFSZ) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(well_formed(plot));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
          << signal_number << ": " << status;
      EXPECT_EQ(file_text(plot), "old") << signal_number;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"plot.svg"}) << signal_number;
  }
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
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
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
  int status = 0;
  waitpid(start({"0", "1", "3000", "1", "1"}, rows_fd, limited(20000)), &status, 0);
  ::close(rows_fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(errors().find("cannot write the table: File too large"), std::string::npos) << errors();
  EXPECT_EQ(file_text(rows).size(), 20000u);

  const int null_fd = ::open("/dev/null", O_WRONLY);
  waitpid(start({"0", "1", "300", "1", "1", "--plot", plot}, null_fd, limited(2000)), &status, 0);
  ::close(null_fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(errors().find("File too large"), std::string::npos) << errors();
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
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors();
    EXPECT_EQ(errors(), "");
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
