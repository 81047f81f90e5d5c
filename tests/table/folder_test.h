// A test in a folder of its own under /tmp, removed after it with whatever
// the test left there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace table_test {

class FolderTest : public ::testing::Test {
 protected:
  // prefix: the folder's name before its random part.
  explicit FolderTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    std::string name = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string dir_;

 private:
  std::string prefix_;
};

}  // namespace table_test
