/*
 * Narrows a list of tests in place to those matched by at least one pattern, in two passes: the
 * first makes sure each pattern matches some test, the second erases the rest.
 */
#include "judge/test_choice.h"

#include <algorithm>

#include <fnmatch.h>

#include "checker/shown_line.h"

namespace judge {

namespace {

bool matches(const std::string& pattern, const Test& t) {
  return fnmatch(pattern.c_str(), t.name.c_str(), 0) == 0;
}

}  // namespace

Error choose_tests(const std::vector<std::string>& patterns, const std::string& folder,
                   std::vector<Test>& tests) {
  if (patterns.empty()) return {};
  for (const std::string& p : patterns) {
    // Runs before anything is erased, so a refusal leaves the caller's list whole.
    if (std::none_of(tests.begin(), tests.end(), [&](const Test& t) { return matches(p, t); })) {
      return Error("--only " + checker::shown_line(p) + " matches no test in " +
                   checker::shown_line(folder));
    }
  }
  std::erase_if(tests, [&](const Test& t) {
    return std::none_of(patterns.begin(), patterns.end(),
                        [&](const std::string& p) { return matches(p, t); });
  });
  return {};
}

}  // namespace judge
