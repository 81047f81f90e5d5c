// The built table command as a process: exit codes, the encoding of its
// messages, and the plot: a well-formed SVG file, written whole or not at
// all, that renders to a picture with the curve in its plot area.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "table/svg_plot.h"

namespace {

constexpr const char* kCommand = TABLE_COMMAND;

struct Ended {
  int code = -1;
  std::string out;
  std::string err;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

class TableProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/table-process-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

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
      std::vector<char*> argv = {const_cast<char*>(kCommand)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kCommand, argv.data());
      _exit(127);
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
      {{"0", "3", "4", "1", "1e-6"}, true, "Xn = 0,  Xk = 3,  N = 4,  a = 1,  Eps = 1e-06"},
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

  // A directory in the file's place: found when the plot is put in place.
  mkdir((dir_ + "/taken.svg").c_str(), 0700);
  const Ended taken = run({"0", "1", "3", "1", "1", "--plot", dir_ + "/taken.svg"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_NE(taken.err.find("cannot put the plot in place"), std::string::npos) << taken.err;

  // An overflow makes no plot, and removes the one begun.
  const Ended overflow = run({"709", "711", "3", "0", "1", "--plot", dir_ + "/over.svg"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_FALSE(exists(dir_ + "/over.svg"));

  // Nothing else was left behind.
  std::vector<std::string> names = directory_names(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a b;$(touch x)*.svg", "plot.svg", "taken.svg"}));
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
      EXPECT_NE(file_text(svg).find("Eps = 1e-06"), std::string::npos);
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

  // A directory in the file's place: found when the plot is put in place,
  // after the other plot is.
  mkdir((dir_ + "/taken.svg").c_str(), 0700);
  std::vector<std::string> both = with_plot(dir_ + "/taken.svg");
  both.insert(both.end(), {"--plot", dir_ + "/y.svg"});
  const Ended taken = run(both);
  EXPECT_EQ(taken.code, 1);
  EXPECT_NE(taken.err.find("cannot put the plot in place"), std::string::npos) << taken.err;
  EXPECT_TRUE(well_formed(dir_ + "/y.svg"));

  // An overflow makes no plot.
  const Ended overflow = run({"709", "711", "3", "0", "1", "--reference", "--plot-error",
                              dir_ + "/over.svg", "--plot", dir_ + "/over-y.svg"});
  EXPECT_EQ(overflow.code, 205);
  EXPECT_FALSE(exists(dir_ + "/over.svg"));
  EXPECT_FALSE(exists(dir_ + "/over-y.svg"));

  std::vector<std::string> names = directory_names(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"taken.svg", "y.svg"}));
}

}  // namespace
