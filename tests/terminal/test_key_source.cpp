// The key source over a pipe: records in the order the bytes came, the end
// of input, the cursor report taken out of the keys, the wake-up by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "terminal/key_source.h"

namespace terminal {
namespace {

using device::InputRecord;

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe2(wake_, O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (int fd : {input_[0], input_[1], wake_[0], wake_[1]})
      if (fd >= 0) close(fd);
  }
  void open(bool terminal) { keys_.open(input_[0], terminal, encoding_, wake_[0]); }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(input_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void end_input() {
    close(input_[1]);
    input_[1] = -1;
  }
  // The characters of the records waiting now ('E' for Enter, 'X' for a key
  // without a character, e for Escape).
  std::string take_all() {
    std::string typed;
    InputRecord record;
    while (keys_.take(record)) {
      typed += record.character == 13   ? 'E'
               : record.character == 27 ? 'e'
               : record.character == 0  ? 'X'
                                        : char(record.character);
    }
    return typed;
  }

  int input_[2] = {-1, -1};
  int wake_[2] = {-1, -1};
  base::Encoding encoding_ = base::encoding_for_codeset("UTF-8");
  KeySource keys_;
};

TEST_F(Keys, TheLineTypedSoFarEndsAsByEnterThenOneEmptyLine) {
  open(false);
  send("12\r3");
  end_input();
  EXPECT_EQ(take_all(), "12E3EE");
  EXPECT_FALSE(keys_.pause()) << "nothing can arrive any more";
  EXPECT_EQ(keys_.pending(), 0u);
}

TEST_F(Keys, EscapeFromAPipeIsTheEscapeKey) {
  open(false);
  send(
      "0\x1b"
      "7\r");
  end_input();
  EXPECT_EQ(take_all(), "0e7EE");
}

TEST_F(Keys, CursorReportNeverTypesAndKeysAroundItKeepTheirOrder) {
  open(true);
  keys_.query_sent();
  send("ab\x1b[7;12Rc");
  KeyDecoder::CursorReport report;
  ASSERT_TRUE(keys_.await_cursor_report(1000, report));
  EXPECT_EQ(report.row, 7);
  EXPECT_EQ(report.column, 12);
  EXPECT_EQ(take_all(), "abc");
}

TEST_F(Keys, NoAnswerInTimeKeepsTheKeys) {
  open(true);
  keys_.query_sent();
  send("xy");
  KeyDecoder::CursorReport report;
  EXPECT_FALSE(keys_.await_cursor_report(20, report));
  EXPECT_EQ(take_all(), "xy");
}

// An answer that comes after its wait ended belongs to its own query: it is
// read and dropped, never taken for the answer to the next one.
TEST_F(Keys, ALateAnswerIsNeverTakenForTheNextOne) {
  open(true);
  KeyDecoder::CursorReport report;
  keys_.query_sent();
  EXPECT_FALSE(keys_.await_cursor_report(20, report));
  send("\x1b[3;1R");
  keys_.query_sent();
  EXPECT_FALSE(keys_.await_cursor_report(50, report)) << "the late answer is the first query's";
  send("\x1b[9;4R");
  ASSERT_TRUE(keys_.await_cursor_report(1000, report));
  EXPECT_EQ(report.row, 9);
  EXPECT_EQ(take_all(), "");
}

// The same bytes with no query out are a key that types nothing; after a
// stop, the queries that were out are given up and the bytes are keys again.
TEST_F(Keys, WithNoQueryOutAnAnswersBytesAreKeys) {
  open(true);
  send("1\x1b[1;1R2");
  EXPECT_EQ(take_all(), "1X2");
  keys_.query_sent();
  keys_.forget_queries();
  send("\x1b[1;1R");
  KeyDecoder::CursorReport report;
  EXPECT_FALSE(keys_.await_cursor_report(20, report));
  EXPECT_EQ(take_all(), "X");
}

// A terminal that has left a query unanswered for kLateAnswerMs, having
// answered none before, is taken never to answer; one that has answered
// once is still taken to answer when a later query goes unanswered.
TEST_F(Keys, OnlyATerminalThatNeverAnsweredIsTakenNotToAnswer) {
  open(true);
  int answering_input[2];
  ASSERT_EQ(pipe(answering_input), 0);
  KeySource answering;
  answering.open(answering_input[0], true, encoding_, -1);
  KeyDecoder::CursorReport report;
  answering.query_sent();
  ASSERT_EQ(write(answering_input[1], "\x1b[2;5R", 6), 6);
  ASSERT_TRUE(answering.await_cursor_report(1000, report));

  keys_.query_sent();
  answering.query_sent();
  EXPECT_FALSE(keys_.await_cursor_report(20, report));
  EXPECT_TRUE(keys_.terminal_answers()) << "its answer may still come";
  std::this_thread::sleep_for(std::chrono::milliseconds(KeySource::kLateAnswerMs));
  EXPECT_FALSE(keys_.terminal_answers());
  EXPECT_TRUE(answering.terminal_answers());
  close(answering_input[0]);
  close(answering_input[1]);
}

TEST_F(Keys, ASignalWakesTheWait) {
  open(true);
  ASSERT_EQ(write(wake_[1], "!", 1), 1);
  // A key after two seconds, so that a wait that misses the wake-up still
  // ends (the wake-up is then left unread); none once the wait is over.
  std::atomic<bool> woken{false};
  std::thread late_key([&] {
    for (int i = 0; i < 200 && !woken; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!woken) send("k");
  });
  EXPECT_TRUE(keys_.pause());
  woken = true;
  late_key.join();
  EXPECT_EQ(keys_.pending(), 0u);
  char left;
  EXPECT_EQ(read(wake_[0], &left, 1), -1) << "the wait read what woke it";
}

}  // namespace
}  // namespace terminal
