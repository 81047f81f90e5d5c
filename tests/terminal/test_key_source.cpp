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
  Encoding encoding_ = encoding_for_codeset("UTF-8");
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
  send("ab\x1b[7;12Rc");
  KeyDecoder::CursorReport report;
  ASSERT_TRUE(keys_.await_cursor_report(1000, report));
  EXPECT_EQ(report.row, 7);
  EXPECT_EQ(report.column, 12);
  EXPECT_EQ(take_all(), "abc");
}

TEST_F(Keys, NoAnswerInTimeKeepsTheKeys) {
  open(true);
  send("xy");
  KeyDecoder::CursorReport report;
  EXPECT_FALSE(keys_.await_cursor_report(20, report));
  EXPECT_EQ(take_all(), "xy");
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
