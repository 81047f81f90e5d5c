// The table command when memory cannot be had: the rows it could form are
// written whole, a fixed message and exit code 203 follow, and no plot is
// left; workers that cannot be had leave their rows to the driver.
//
// This executable's operator new fails, while armed, for allocations of at
// least a given size, after as many of them as are allowed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "exact/big_number_memory.h"
#include "files.h"
#include "table/streams/messages.h"
#include "table/table_command.h"
#include "table_run.h"

namespace {

using table_test::directory_names;
using table_test::file_text;

std::atomic<size_t> failing_from{SIZE_MAX};
std::atomic<int> large_allowed{0};

void* allocate(size_t size) {
  if (size >= failing_from.load(std::memory_order_relaxed) && large_allowed-- <= 0)
    throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

// Allocations of this size and more fail while it lives, but for the first
// `allowed` of them.
class MemoryLimit {
 public:
  MemoryLimit(size_t bytes, int allowed) {
    large_allowed = allowed;
    failing_from = bytes;
  }
  ~MemoryLimit() { failing_from = SIZE_MAX; }
};

}  // namespace

// What GMP and MPFR held when a shortage passed through them is left, as
// the run ends there: the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgmp.so\nleak:libmpfr.so\n"; }

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }

namespace {

using table_test::run_command;

// The command with allocations of limit bytes and more failing, after the
// first `allowed` of them; its output is read back without the limit.
table_test::Run run_limited(const std::vector<std::string>& arguments, size_t limit,
                            int allowed = 0) {
  std::vector<const char*> argv = {"integral_method_pryamoug-table"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  table::Environment environment;
  environment.standard_output = memfd_create("out", 0);
  environment.standard_error = memfd_create("err", 0);
  table_test::Run run;
  {
    MemoryLimit failing(limit, allowed);
    run.code =
        table::run_table_command(static_cast<int>(argv.size() - 1), argv.data(), environment);
  }
  run.out = table_test::file_text(environment.standard_output);
  run.err = table_test::file_text(environment.standard_error);
  close(environment.standard_output);
  close(environment.standard_error);
  return run;
}

const std::string kMessage =
    "integral_method_pryamoug-table: Runtime error 203: not enough memory\n";

// Every line whole: five fields and its line end.
void expect_whole_rows(const std::string& out) {
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  for (const auto& record : table_test::records(out)) EXPECT_EQ(record.size(), 5u);
}

TEST(TableOutOfMemory, ThePlotIsGivenUpAndTheRowsStay) {
  char name[] = "/tmp/table-memory-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name, plot = dir + "/plot.svg";
  { std::ofstream(plot) << "old"; }
  // The rows' buffers and the points fit (the points' one large block); the
  // picture of 32767 points does not.
  const table_test::Run run =
      run_limited({"0", "1", "32767", "1", "1", "--plot", plot}, 256 << 10, 1);
  EXPECT_EQ(run.code, table::kOutOfMemory);
  EXPECT_EQ(run.err, kMessage);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 32768);
  EXPECT_EQ(file_text(plot), "old");
  EXPECT_EQ(directory_names(dir), std::vector<std::string>{"plot.svg"});
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(TableOutOfMemory, TheRowsFormedBeforeAreWrittenWhole) {
  // The rows' buffer cannot grow to a chunk.
  const table_test::Run run = run_limited({"0", "1", "32767", "1", "1"}, 16 << 10);
  EXPECT_EQ(run.code, table::kOutOfMemory);
  EXPECT_EQ(run.err, kMessage);
  expect_whole_rows(run.out);
  const auto rows = table_test::records(run.out);
  EXPECT_GT(rows.size(), 100u);
  EXPECT_LT(rows.size(), 32768u);
  EXPECT_EQ(rows.back()[0], std::to_string(rows.size() - 1));  // in order, none lost
}

// Dear rows would go to workers; without memory for them the driver computes
// every row, and the table is the same.
TEST(TableOutOfMemory, WorkersThatCannotBeHadLeaveTheRowsToTheDriver) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no workers";
  const std::vector<std::string> heavy = {"-2", "2", "40", "-0.75", "-1"};
  const table_test::Run free = run_command(heavy);
  const table_test::Run limited = run_limited(heavy, 16 << 10);
  EXPECT_EQ(limited.code, 0) << limited.err;
  EXPECT_EQ(limited.out, free.out);
  EXPECT_EQ(limited.err, "");
}

// The exact integral's big numbers take their memory as everything else
// does: a shortage among them is a std::bad_alloc, where GMP's own allocator
// would abort.
TEST(TableOutOfMemory, TheBigNumbersShortageIsABadAlloc) {
  exact::take_big_number_memory_from_operator_new();
  MemoryLimit failing(1, 0);
  EXPECT_THROW(
      {
        mpfr_t number;
        mpfr_init2(number, 1024);
        mpfr_clear(number);
      },
      std::bad_alloc);
}

// Wherever the memory runs out in a table with the exact columns, among the
// big numbers too, the run ends as a run: the rows it formed, whole, then
// 203; never an abort.
TEST(TableOutOfMemory, TheExactColumnsEndWithTheRowsFormedBefore) {
  const std::vector<std::string> table = {"-3", "3", "7", "-1", "1e-3", "--reference"};
  const table_test::Run free = run_command(table);
  ASSERT_EQ(free.code, 0) << free.err;
  for (int allowed = 0; allowed < 400; ++allowed) {
    const table_test::Run run = run_limited(table, 1, allowed);
    if (run.code == 0) {
      EXPECT_EQ(run.out, free.out) << allowed;
      continue;
    }
    ASSERT_EQ(run.code, table::kOutOfMemory) << allowed << ": " << run.err;
    EXPECT_EQ(run.err, kMessage) << allowed;
    EXPECT_EQ(free.out.compare(0, run.out.size(), run.out), 0) << allowed;  // its first rows
  }
}

}  // namespace
