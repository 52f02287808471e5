/*
 * Reads a folder once into a sorted list of tests, pairing inputs with the answer files beside
 * them. Entries of the wrong kind are collected during the walk and sorted after it, so that which
 * of them is reported does not depend on the order the folder is read in.
 */
#include "judge/test_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "checker/shown_line.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

std::string shown(const fs::path& p) { return checker::shown_line(p.string()); }

// What a NAME.in or NAME.ans that is not a regular file is instead.
std::string what_it_is(const fs::path& p) {
  struct stat s;
  if (lstat(p.c_str(), &s) != 0) return std::strerror(errno);
  // stat refills s with the link's target, so a link to a folder is called a folder.
  if (S_ISLNK(s.st_mode) && stat(p.c_str(), &s) != 0) {
    return errno == ENOENT ? "a symbolic link to nothing" : std::strerror(errno);
  }
  if (S_ISDIR(s.st_mode)) return "a folder";
  if (S_ISFIFO(s.st_mode)) return "a FIFO";
  if (S_ISSOCK(s.st_mode)) return "a socket";
  if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)) return "a device";
  return "not a regular file";
}

}  // namespace

Error find_tests(const std::string& folder, std::vector<Test>& tests) {
  std::error_code ec;
  std::vector<fs::path> not_files;
  for (fs::directory_iterator i(folder, ec); !ec && i != fs::directory_iterator(); i.increment(ec)) {
    const fs::directory_entry& e = *i;
    if (e.path().extension() != ".in") continue;
    // Kept apart from ec, which ends the loop: trouble with one entry's type must not stop the
    // walk.
    std::error_code type_ec;
    if (!e.is_regular_file(type_ec)) {
      not_files.push_back(e.path());
      continue;
    }
    // Just the last extension goes: 1.small.in gives the name 1.small and the answer file
    // 1.small.ans.
    Test t{e.path().stem().string(), e.path(), {}, {}};
    fs::path answer = fs::path(e.path()).replace_extension(".ans");
    // symlink_status does not follow links, so a dangling NAME.ans counts as there and is refused
    // rather than passed over.
    if (fs::exists(fs::symlink_status(answer, type_ec))) {
      if (fs::is_regular_file(answer, type_ec)) {
        t.answer_file = answer;
      } else {
        not_files.push_back(answer);
      }
    }
    tests.push_back(std::move(t));
  }
  std::sort(not_files.begin(), not_files.end());
  if (ec) return Error("cannot read the test folder " + shown(folder) + ": " + ec.message());
  if (!not_files.empty()) {
    return Error(std::string(not_files[0].extension() == ".ans" ? "the answer file " : "the test ") +
                 shown(not_files[0]) + " is not a regular file: " + what_it_is(not_files[0]));
  }
  if (tests.empty()) return Error("no NAME.in tests in " + shown(folder));
  std::sort(tests.begin(), tests.end(), [](const Test& a, const Test& b) { return a.name < b.name; });
  return {};
}

}  // namespace judge
