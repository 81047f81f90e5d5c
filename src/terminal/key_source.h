// The key source: bytes from the terminal, a pipe or a file in, key records
// out, in the order the bytes came. It also takes the terminal's answers to
// cursor position requests out of the stream, so that they never type keys.
#pragma once

#include <cstdint>

#include "base/encoding.h"
#include "device/device.h"
#include "terminal/key_decoder.h"

namespace terminal {

class KeySource {
 public:
  // wake_fd: readable when a signal wants the waiting device to look up
  // (-1: none). From a terminal, ESC before a key is Alt with that key.
  void open(int fd, bool terminal, const base::Encoding& encoding, int wake_fd);

  uint32_t pending();
  bool take(device::InputRecord& record);

  // Sleeps until input arrives, a signal wakes it, the timer of a sequence
  // under way runs out, or the oldest query out is given up. False once no
  // input can arrive any more.
  bool pause();

  // Answers are matched to queries: each answer read belongs to the oldest
  // query still out, and only the answer to the latest one is kept, so an
  // answer that comes after its wait ended is never taken for a later one.
  // A query is out until its answer comes or kLateAnswerMs pass; while one
  // is out, the answer's bytes are read whole however slowly they come, and
  // while none is, the same bytes are keys.
  static constexpr int kLateAnswerMs = 1500;

  // A cursor position request is going out now.
  void query_sent();
  // Reads on until the answer to the latest query arrives or timeout_ms
  // pass; the keys read meanwhile wait in order. The report is 1-based.
  bool await_cursor_report(int timeout_ms, KeyDecoder::CursorReport& report);
  // The queries out are given up: during a stop, whoever read the terminal
  // took their answers.
  void forget_queries();
  // False once a query has gone kLateAnswerMs without an answer on a
  // terminal that has answered none: it is taken never to answer, and is
  // asked no more.
  bool terminal_answers();
  // A query is out: its answer may still come.
  bool queries_out() const { return queries_out_ > 0; }
  // Reads on until the queries out are answered or timeout_ms pass, before
  // the terminal is given back: no answer is left for the shell.
  void drain_answers(int timeout_ms);

 private:
  static constexpr int kQueueSize = 2048;
  static constexpr int kMaxQueries = 8;

  void push(const device::InputRecord* records, int count);
  // Reads what is waiting (waiting at most timeout ms) and decodes it.
  void pump(int timeout);
  void end_of_input();
  // Drops the queries out for longer than kLateAnswerMs and tells the
  // decoder until when an answer is awaited.
  void expire_queries(int64_t now_ms);
  void take_answer();

  int fd_ = 0;
  int wake_fd_ = -1;
  bool ended_ = false;
  bool typed_since_enter_ = false;
  KeyDecoder decoder_;
  device::InputRecord queue_[kQueueSize];
  int head_ = 0;
  int count_ = 0;
  int64_t query_ms_[kMaxQueries] = {};  // when each query out was sent, oldest first
  int queries_out_ = 0;
  bool answered_ = false;  // the latest query's answer has come
  bool ever_answered_ = false;
  bool silent_ = false;
  KeyDecoder::CursorReport answer_;
};

}  // namespace terminal
