#include "judge/compiling.h"

#include <filesystem>
#include <map>

#include "checker/shown_line.h"
#include "judge/jury.h"
#include "judge/shown_output.h"

namespace fs = std::filesystem;

namespace judge {

Error find_compilers(const std::vector<Solution>& solutions) {
  for (const Solution& s : solutions) {
    if (s.language && !can_start(s.language->compiler)) {
      return Error(std::string("the solution ") + s.label + " is a " + s.language->name +
                   " source, but the " + s.language->name + " compiler " +
                   s.language->compiler + " is not installed (not found in PATH)");
    }
  }
  return {};
}

Error compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work) {
  std::map<std::size_t, std::size_t> compiling;  // a run's id: its solution
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    Solution& solution = solutions[s];
    if (!solution.language) continue;
    std::string binary = work.program(s).string();
    std::vector<std::string> argv = command(solution.language->run, solution.source, binary);
    argv.insert(argv.end(), solution.args.begin(), solution.args.end());
    solution.argv = argv;
    compiling[pool.add(trusted_run(command(solution.language->compile, solution.source, binary),
                                   "/dev/null", "/dev/null", work.compile_messages(s)))] = s;
  }
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    std::size_t s = compiling[id];
    // A compiler that judge could not run is judge's fault, not the source's.
    if (end.how == RunEnd::How::judge_fault) {
      return Error("cannot compile " + solutions[s].label, end.fault);
    }
    if (end.how == RunEnd::How::exited && end.code == 0) {
      // Runnable by whoever the solution runs as, readable by nobody else;
      // an interpreted language's check makes no program.
      std::error_code ec;
      if (fs::exists(work.program(s), ec)) {
        fs::permissions(work.program(s),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
      }
      if (ec) {
        return Error("cannot make " + checker::shown_line(work.program(s).string()) +
                     " runnable: " + ec.message());
      }
      continue;
    }
    std::vector<std::string>& lines = solutions[s].compile_errors;
    lines = first_lines(work.compile_messages(s));
    if (lines.empty()) lines.push_back(solutions[s].language->compiler + (": " + describe(end)));
  }
  return pool.error();
}

}  // namespace judge
