// For unit tests: a fixture with a scratch folder of its own in the
// temporary folder, made before each test and removed after it.
#ifndef JUDGE_SCRATCH_TEST_H
#define JUDGE_SCRATCH_TEST_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace judge {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "judge-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    scratch = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  std::filesystem::path scratch;
};

}  // namespace judge

#endif
