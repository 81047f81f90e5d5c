// A worker thread owns its arithmetic: whatever x87 control word a thread
// starts with, the rows it computes are the rows of the dialogue's thread.
// Windows starts a thread at 53-bit precision (0x027F); the Windows build of
// this test links mingw's CRT_fp8.o, after which its thread library leaves a
// new thread there too. On Linux a thread takes its creator's word, so the
// test sets that word on its own thread before it starts one.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/worker_thread.h"
#include "base/x87.h"
#include "tabulation/integrand.h"
#include "tabulation/row.h"

namespace {

constexpr unsigned short kProgramWord = 0x037F;  // 64-bit precision, every exception masked
constexpr unsigned short kDoubleWord = 0x027F;   // the same at 53-bit precision

unsigned short control_word() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void set_word(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

struct Rows {
  unsigned short word_at_start = 0;
  std::vector<tabulation::RowValue> values;
};

// 2,000 rows between the denominator's zeros and past them, refined to Eps.
Rows compute_rows() {
  Rows rows;
  rows.word_at_start = control_word();
  for (int i = 0; i < 2000; ++i)
    rows.values.push_back(tabulation::compute_row(-6.5 + i * 0.00731, 1e-5));
  return rows;
}

int rows_differing(const Rows& a, const Rows& b) {
  int differing = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const tabulation::RowValue& x = a.values[i];
    const tabulation::RowValue& y = b.values[i];
    if (x.N != y.N || x.ERR != y.ERR || x.S != y.S || x.value != y.value) ++differing;
  }
  return differing;
}

TEST(WorkerThread, ComputesTheDialoguesRowsWhateverWordItStartsWith) {
  x87::set_control_word();
  tabulation::A = 1;
  // The node table is shared: formed here, at the program's word, first.
  tabulation::prepare_node_table(1);
  const Rows in_place = compute_rows();
  ASSERT_EQ(in_place.word_at_start, kProgramWord);

  // The fault the worker guards against: a plain thread started from a thread
  // at 53-bit precision computes at 53 bits.
  set_word(kDoubleWord);
  Rows plain;
  std::thread([&] { plain = compute_rows(); }).join();
  Rows worker;
  base::start_worker_thread([&] { worker = compute_rows(); }).join();
  x87::set_control_word();

  EXPECT_EQ(plain.word_at_start, kDoubleWord);
  EXPECT_GT(rows_differing(plain, in_place), 0);
  EXPECT_EQ(worker.word_at_start, kProgramWord);
  EXPECT_EQ(rows_differing(worker, in_place), 0);
  tabulation::A = 0;
}

}  // namespace
