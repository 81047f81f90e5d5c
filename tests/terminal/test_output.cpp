// The terminal's bytes go out in writes of at most one piece of the driver,
// each ending where a line starts, so that a stop between two never cuts a
// row. A packet socket keeps each write apart for the reader. A stop inside
// a write keeps, for the fresh line after the continue, the row it cut and
// every row after it.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/output.h"

namespace {

using terminal::TerminalOutput;

class Output : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0);
    int room = 1 << 20;
    setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    output_.open(ends_[0]);
  }
  void TearDown() override {
    close(ends_[0]);
    close(ends_[1]);
  }
  // Each write, as the reader gets it.
  std::vector<std::string> writes() {
    std::vector<std::string> got;
    char buffer[1 << 17];
    for (;;) {
      const ssize_t n = recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.emplace_back(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // count lines of the given length, a line start marked after each.
  std::string lines(int count, size_t length, bool marked) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      std::string line(length - 2, static_cast<char>('a' + i % 26));
      line += "\r\n";
      output_.bytes() += line;
      all += line;
      if (marked) output_.mark_line_start();
    }
    return all;
  }

  int ends_[2];
  TerminalOutput output_;
};

TEST_F(Output, RowsGoInPiecesThatEndWhereALineStarts) {
  struct Case {
    const char* what;
    int count;
    size_t length;
    bool marked;
  };
  const Case cases[] = {
      {"marked rows of 70 bytes", 100, 70, true},
      {"unmarked rows: cut after a line feed", 100, 70, false},
      {"marked rows of 1500 bytes", 9, 1500, true},
  };
  for (const Case& c : cases) {
    const std::string all = lines(c.count, c.length, c.marked);
    ASSERT_EQ(output_.send(), TerminalOutput::Sent::kAll) << c.what;
    std::string joined;
    for (const std::string& w : writes()) {
      EXPECT_LE(w.size(), TerminalOutput::kPieceBytes) << c.what;
      EXPECT_EQ(w.size() % c.length, 0u) << c.what;
      joined += w;
    }
    EXPECT_EQ(joined, all) << c.what;
  }
}

TEST_F(Output, ALineLongerThanAPieceGoesInOneWrite) {
  output_.bytes() = std::string(5000, 'x');
  output_.mark_line_start();
  lines(3, 70, true);
  ASSERT_EQ(output_.send(), TerminalOutput::Sent::kAll);
  const std::vector<std::string> got = writes();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(5000, 'x'));
  EXPECT_EQ(got[1].size(), 210u);
}

// What stays after the first whole lines keeps its line starts.
TEST_F(Output, TheLinesKeptKeepTheirStarts) {
  lines(10, 70, true);
  const std::string rest = lines(60, 70, true);
  output_.bytes() += "begun";
  ASSERT_EQ(output_.send_first(700 + rest.size()), TerminalOutput::Sent::kAll);
  std::string joined;
  for (const std::string& w : writes()) joined += w;
  EXPECT_EQ(joined.size(), 700 + rest.size());
  EXPECT_EQ(output_.bytes(), "begun");
  lines(60, 70, true);
  ASSERT_EQ(output_.send(), TerminalOutput::Sent::kAll);
  for (const std::string& w : writes()) {
    EXPECT_LE(w.size(), TerminalOutput::kPieceBytes);
    EXPECT_EQ((w.size() - (w.rfind("begun", 0) == 0 ? 5 : 0)) % 70, 0u);
  }
}

// A stop in a write, played by a writer that takes the bytes up to a chosen
// one and then reports the continue, as the kernel and the program's handler
// do: the write returns short (or, with nothing taken, fails with EINTR).
namespace stopped {

std::string written;        // what the terminal got
std::vector<size_t> sizes;  // each write's size, as asked
size_t stop_at = SIZE_MAX;  // the byte of the stream where the stop lands
uint32_t continues = 0;
int wait_ms = 0;  // each write waits this long for the terminal

uint32_t continue_count() { return continues; }

ssize_t write(int, const void* bytes, size_t count) {
  sizes.push_back(count);
  if (wait_ms > 0) usleep(useconds_t(wait_ms) * 1000);
  const char* text = static_cast<const char*>(bytes);
  if (stop_at >= written.size() && stop_at < written.size() + count) {
    const size_t taken = stop_at - written.size();
    written.append(text, taken);
    stop_at = SIZE_MAX;
    ++continues;
    if (taken == 0) {
      errno = EINTR;
      return -1;
    }
    return ssize_t(taken);
  }
  written.append(text, count);
  return ssize_t(count);
}

}  // namespace stopped

class StoppedOutput : public testing::Test {
 protected:
  void SetUp() override {
    stopped::written.clear();
    stopped::sizes.clear();
    stopped::stop_at = SIZE_MAX;
    stopped::continues = 0;
    stopped::wait_ms = 0;
    output_.open(1, stopped::continue_count, stopped::write);
  }
  // Rows "row N" of 20 bytes each, CR LF ending them, a line start marked
  // after each; then a line begun.
  std::string rows(int count, const std::string& begun = "") {
    std::string all;
    for (int i = 0; i < count; ++i) {
      char row[32];
      snprintf(row, sizeof row, "row %-14d\r\n", i);
      output_.bytes() += row;
      all += row;
      output_.mark_line_start();
    }
    output_.bytes() += begun;
    return all + begun;
  }
  // What goes on the fresh line after the continue.
  std::string kept_lines() { return output_.bytes().substr(0, output_.whole_lines_kept()); }

  TerminalOutput output_;
};

// Cut inside row 5: rows 0 to 4 are on the terminal, a piece of row 5; kept,
// from row 5's start, row 5 whole and every row after it.
TEST_F(StoppedOutput, ARowCutInsideIsKeptWholeWithTheRowsAfterIt) {
  const std::string all = rows(30, "begun");
  stopped::stop_at = 5 * 20 + 7;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(stopped::written, all.substr(0, 5 * 20 + 7));
  EXPECT_TRUE(output_.cut());
  EXPECT_EQ(kept_lines(), all.substr(5 * 20, 25 * 20));
  EXPECT_EQ(output_.line_starts_within(0, output_.whole_lines_kept()).size(), 25u);
  // Nothing more goes out until the device has taken the continue.
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(stopped::written.size(), size_t(5 * 20 + 7));
  output_.clear();
  output_.continues_seen(1);
  rows(2);
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kAll);
  EXPECT_FALSE(output_.cut());
}

// Between a row's CR and its LF: the row is shown again all the same.
TEST_F(StoppedOutput, BetweenCrAndLfTheRowIsKept) {
  const std::string all = rows(10);
  stopped::stop_at = 3 * 20 + 19;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(kept_lines(), all.substr(3 * 20));
}

// Where a line starts: no row cut, the rows not sent are kept.
TEST_F(StoppedOutput, AtALineStartTheRowsNotSentAreKept) {
  const std::string all = rows(10);
  stopped::stop_at = 4 * 20;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(stopped::written, all.substr(0, 4 * 20));
  EXPECT_EQ(kept_lines(), all.substr(4 * 20));
}

// A write that the stop caught before it had taken anything fails with
// EINTR after the continue: the rows of that write are kept whole.
TEST_F(StoppedOutput, AWriteThatTookNothingKeepsItsRows) {
  const std::string all = rows(300);
  stopped::stop_at = TerminalOutput::kPieceBytes - TerminalOutput::kPieceBytes % 20;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(stopped::written, all.substr(0, stopped::written.size()));
  EXPECT_EQ(stopped::written.size() % 20, 0u);
  EXPECT_EQ(kept_lines(), all.substr(stopped::written.size()));
}

// Cut in the line being written: nothing is kept, the device shows that
// line again from its copy of the cells.
TEST_F(StoppedOutput, InTheLineBeingWrittenNothingIsKept) {
  rows(3, "begun, not ended");
  stopped::stop_at = 3 * 20 + 4;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(output_.whole_lines_kept(), 0u);
}

// A line that moves up or asks the terminal would act on the shell's lines:
// it is not shown again; the whole lines after it are.
TEST_F(StoppedOutput, ALineThatMovesUpIsNotShownAgain) {
  rows(2);
  output_.bytes() += "\x1b[3Atop line\r\n";
  output_.mark_line_start();
  const std::string after = rows(3);
  stopped::stop_at = 2 * 20 + 6;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(kept_lines(), after);
}

// A continue that the device has not taken yet stops the send before it
// writes at all.
TEST_F(StoppedOutput, AContinueNotTakenYetHoldsEverything) {
  const std::string all = rows(5);
  stopped::continues = 1;
  EXPECT_EQ(output_.send(), TerminalOutput::Sent::kCut);
  EXPECT_EQ(stopped::written, "");
  EXPECT_EQ(kept_lines(), all);
}

// Writes that wait for the terminal: one line goes in each, so that a stop
// can cut none but the one being sent; once a good many bytes have gone
// with no wait, pieces again.
TEST_F(StoppedOutput, WhileTheTerminalDrainsSlowlyOneLineAWrite) {
  rows(200);
  stopped::wait_ms = 6;
  ASSERT_EQ(output_.send(), TerminalOutput::Sent::kAll);
  ASSERT_GE(stopped::sizes.size(), 2u);
  EXPECT_GT(stopped::sizes[0], 20u);  // the write that found it out
  for (size_t i = 1; i < stopped::sizes.size(); ++i) EXPECT_EQ(stopped::sizes[i], 20u) << i;
  EXPECT_TRUE(output_.draining_slowly());
  stopped::wait_ms = 0;
  stopped::sizes.clear();
  rows(2000);
  ASSERT_EQ(output_.send(), TerminalOutput::Sent::kAll);
  EXPECT_FALSE(output_.draining_slowly());
  const size_t one_line = TerminalOutput::kBriskBytes / 20;
  ASSERT_GT(stopped::sizes.size(), one_line);
  EXPECT_EQ(stopped::sizes[one_line - 1], 20u);
  EXPECT_GT(stopped::sizes[one_line + 1], 20u);
}

}  // namespace
