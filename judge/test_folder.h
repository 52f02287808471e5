// The tests: a folder of NAME.in files, taken in name order, and the
// NAME.ans answer files beside them where the folder has them (as the
// package formats keep a test folder); each test's answer is made by kelmo
// once the test is checked, and an answer file must agree with it
// (judge/test_preparation.h).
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
  // The folder's NAME.ans beside NAME.in, if any: kelmo's answer must agree
  // with it, and it is then the answer.
  std::filesystem::path answer_file;
};

// FOLDER/NAME.in, in name order, each a regular file (or a link to one),
// with FOLDER/NAME.ans where there is one, which must be one too.
Error find_tests(const std::string& folder, std::vector<Test>& tests);

}  // namespace judge

#endif
