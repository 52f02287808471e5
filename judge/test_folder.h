// The tests: a folder of NAME.in files, taken in name order; each test's
// answer is made by kelmo once the test is checked (judge/test_preparation.h).
#ifndef JUDGE_TEST_FOLDER_H
#define JUDGE_TEST_FOLDER_H

#include <filesystem>
#include <string>
#include <vector>

#include "judge/run/error.h"

namespace judge {

struct Test {
  std::string name;
  std::filesystem::path input, answer;
};

// FOLDER/NAME.in, in name order, each a regular file (or a link to one).
Error find_tests(const std::string& folder, std::vector<Test>& tests);

}  // namespace judge

#endif
