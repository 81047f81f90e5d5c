// The terminal's bytes go out in writes of at most one piece of the driver,
// each ending where a line starts, so that a stop between two never cuts a
// row. A packet socket keeps each write apart for the reader.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
