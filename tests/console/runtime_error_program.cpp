// A tiny program over the console runtime that ends in the way its argument
// names; the run-time error tests run it as a real process and read its report.
#include <cstring>

#include "console/real_format.h"
#include "console/runtime_error.h"
#include "console/text_channel.h"
#include "run/run.h"

namespace {

const char* scenario = "";

// volatile keeps the compiler from folding the checks away or turning the
// calls below into tail calls, which would drop frames from the report.
volatile int keep = 0;

[[gnu::noinline]] void store_too_large(long double value) {
  volatile double stored = console::store_real(value);
  keep = keep + static_cast<int>(stored != 0);
}

[[gnu::noinline]] void middle(long double value) {
  store_too_large(value * 2);
  keep = keep + 1;
}

[[gnu::noinline]] void outer(long double value) {
  middle(value * 2);
  keep = keep + 1;
}

[[gnu::noinline]] void recurse(int depth) {
  if (depth == 0) {
    console::io_result = console::kInvalidNumericFormat;
    console::io_check();
  } else {
    recurse(depth - 1);
  }
  keep = keep + 1;
}

void main_block() {
  if (std::strcmp(scenario, "io") == 0) {
    console::io_result = console::kInvalidNumericFormat;
    console::io_check();
  } else if (std::strcmp(scenario, "range") == 0) {
    keep = console::range_check_count(40000 + keep);
  } else if (std::strcmp(scenario, "overflow") == 0) {
    outer(1e308L);
  } else if (std::strcmp(scenario, "deep") == 0) {
    recurse(300);
  } else if (std::strcmp(scenario, "prefix") == 0) {
    console::write_text(console::direct_output, "abc");
    console::io_result = console::kInvalidNumericFormat;
    console::io_check();
  } else if (std::strcmp(scenario, "early") == 0) {
    console::halt(0);
  }
  keep = keep + 1;  // "normal": the block simply ends
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) scenario = argv[1];
  run::start(main_block);
}
