/*
 * Turns the names a user gives into Solution records for judging. take_solution sorts one name
 * into a program from the runs' PATH, a source to compile or an executable file, and fills in
 * either argv or source and language. The other two functions set the label and the expected
 * verdict, call it, and append the result to the caller's vector. The first fault ends the work
 * with an Error, and solutions already appended stay in the vector.
 */
#include "judge/solutions.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/run/run.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

std::string shown(const fs::path& p) { return checker::shown_line(p.string()); }

}  // namespace

Error take_solution(const std::string& given, Solution& solution) {
  std::error_code ec;
  fs::file_status status = fs::status(given, ec);
  // An existing file wins over a program of the same name: the PATH is searched only when nothing
  // exists at `given` and it holds no slash.
  if (!fs::exists(status)) {
    if (given.find('/') == std::string::npos && !find_in_run_path(given).empty()) {
      solution.argv = {given};
      return {};
    }
    return Error("cannot run the solution " + shown(given) + ": there is no such file" +
                 (given.find('/') == std::string::npos
                      ? std::string(", nor a program of that name in ") + run_path
                      : ""));
  }
  fs::path absolute = fs::absolute(given, ec);
  if (ec) return Error("cannot run the solution " + shown(given) + ": " + ec.message());
  // The source is kept as an absolute path with its dots resolved by text alone: from /w,
  // "sub/../a.cc" becomes "/w/a.cc".
  std::string path = absolute.lexically_normal().string();
  if (fs::is_directory(status)) {
    return Error("the solution " + shown(given) + " is a folder; give a source (" +
                 known_extensions() + ") or an executable file");
  }
  // Tested before the execute bits, so a source that happens to be marked executable is compiled,
  // not run.
  if (const Language* language = language_of(given); language && fs::is_regular_file(status)) {
    solution.source = path;
    solution.language = language;
    return {};
  }
  // POSIX lets access() grant X_OK to a privileged user even when no execute bit is set, so the
  // bits themselves are checked too.
  if (fs::is_regular_file(status) && access(path.c_str(), X_OK) == 0 &&
      (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                               fs::perms::others_exec)) != fs::perms::none) {
    // As the user gave it, so that it is its own $0; a file of the current
    // folder by a path, so that it is never looked up in PATH.
    solution.argv = {given.find('/') == std::string::npos ? "./" + given : given};
    return {};
  }
  return Error("the solution " + shown(given) + " is neither a source judge knows (" +
               known_extensions() + ") nor an executable file");
}

// `command` must hold at least the solution's name, as its first element is read unchecked.
Error take_one_solution(const std::vector<std::string>& command,
                        std::vector<Solution>& solutions) {
  Solution s;
  s.label = fs::path(command[0]).filename().string();
  s.expected = Verdict::accepted;
  if (Error e = take_solution(command[0], s)) return e;
  s.args.assign(command.begin() + 1, command.end());
  s.argv.insert(s.argv.end(), s.args.begin(), s.args.end());
  solutions.push_back(std::move(s));
  return {};
}

Error find_solutions(const std::string& folder, std::vector<Solution>& solutions) {
  std::error_code ec;
  std::vector<fs::path> verdicts;
  for (fs::directory_iterator i(folder, ec); !ec && i != fs::directory_iterator(); i.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is passed over and does
    // not end the listing, which stops on `ec`.
    std::error_code type_ec;
    if (i->is_directory(type_ec)) verdicts.push_back(i->path());
  }
  if (ec) return Error("cannot read the solution folder " + shown(folder) + ": " + ec.message());
  // Directory iteration has no set order; sorting here and for the names below gives the same
  // order of solutions on each run.
  std::sort(verdicts.begin(), verdicts.end());
  for (const fs::path& v : verdicts) {
    std::optional<Verdict> expected = verdict_of_folder(v.filename().string());
    // Plain files beside the verdict folders are ignored, but a folder with an unknown name is an
    // error, so a misspelt verdict cannot silently drop its solutions.
    if (!expected) return Error("the solution folder " + shown(v) + " names no known verdict");
    std::vector<fs::path> names;
    for (fs::directory_iterator i(v, ec); !ec && i != fs::directory_iterator(); i.increment(ec)) {
      if (i->path().filename().string()[0] != '.') names.push_back(i->path());
    }
    if (ec) return Error("cannot read the solution folder " + shown(v) + ": " + ec.message());
    // Dot files were left out above, so a folder holding nothing else counts as empty.
    if (names.empty()) return Error("the solution folder " + shown(v) + " is empty");
    std::sort(names.begin(), names.end());
    for (const fs::path& n : names) {
      Solution s;
      s.label = v.filename().string() + "/" + n.filename().string();
      s.expected = expected;
      // A path with a slash, so that a solution is never looked up in PATH.
      if (Error e = take_solution(n.string(), s)) return e;
      solutions.push_back(std::move(s));
    }
  }
  if (solutions.empty()) return Error("no VERDICT/NAME solutions in " + shown(folder));
  return {};
}

}  // namespace judge
