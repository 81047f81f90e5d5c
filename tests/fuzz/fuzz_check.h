// The fuzzers' invariant check: a broken invariant is a crash libFuzzer keeps.
#pragma once

#include <cstdio>
#include <cstdlib>

// The condition is evaluated once, and its source text is printed before the abort. The do-while
// makes the macro one statement, so it can be the unbraced body of an if or a for.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
