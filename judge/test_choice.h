// The tests --only picks: those whose name (without .in) matches one of
// the patterns, shell globs as fnmatch(3) reads them (* ? [...]), so that
// "--only '0[1-5]-*' --only '*partial*'" is a subset in test order.
#ifndef JUDGE_TEST_CHOICE_H
#define JUDGE_TEST_CHOICE_H

#include <string>
#include <vector>

#include "judge/run/error.h"
#include "judge/test_folder.h"

namespace judge {

// Keeps the tests that a pattern matches; no patterns keeps every test. A
// pattern that matches no test is refused (a typo would otherwise judge
// less than was meant): the failure names it and the folder.
Error choose_tests(const std::vector<std::string>& patterns, const std::string& folder,
                   std::vector<Test>& tests);

}  // namespace judge

#endif
