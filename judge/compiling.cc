#include "judge/compiling.h"

#include <filesystem>
#include <map>

#include <csignal>

#include "checker/shown_line.h"
#include "judge/run/run.h"
#include "judge/sandbox/handed_in.h"
#include "judge/shown_output.h"

namespace fs = std::filesystem;

namespace judge {

Error find_compilers(const std::vector<Solution>& solutions) {
  for (const Solution& s : solutions) {
    if (s.language && find_in_run_path(s.language->compiler).empty()) {
      return Error(std::string("the solution ") + s.label + " is a " + s.language->name +
                   " source, but the " + s.language->name + " compiler " +
                   s.language->compiler + " is not installed (not found in " + run_path + ")");
    }
  }
  return {};
}

namespace {

// The request that compiles solution `s`, contained as its runs are, from
// a copy of the source alone; sets the solution's run command and its own
// files: the program the compile makes, or (a language without one) the
// source.
Error compile_request(Solution& solution, std::size_t s, const WorkFolder& work,
                      const Containment& containment, const Limits& limits,
                      RunRequest& request) {
  const Language& language = *solution.language;
  std::string source = source_word(solution.source), binary = binary_word(solution.source);
  std::string source_place = (fs::path(working_folder) / source).lexically_normal().string();
  solution.own_files = work.own_files(s);
  std::vector<HandedIn> source_copy;
  if (Error e = hand_in(solution.source, source_place, work.source_copy(s), source_copy)) {
    return e;
  }
  // The run's own files: its program (or its source), and its arguments'.
  solution.argv = command(language.run, source, binary);
  solution.argv.insert(solution.argv.end(), solution.args.begin(), solution.args.end());
  std::vector<std::string> args = {""};  // the program's place is its own, below
  args.insert(args.end(), solution.args.begin(), solution.args.end());
  if (Error e = hand_in_command(args, solution.own_files, solution.places)) return e;
  Box box{limits.output_bytes, ""};
  std::string program_place = source_place;
  if (language.makes_program()) {
    program_place = (fs::path(working_folder) / binary).lexically_normal().string();
    fs::path program = in_tree(solution.own_files, program_place);
    std::error_code ec;
    fs::create_directories(program.parent_path(), ec);
    if (ec) {
      return Error("cannot make " + checker::shown_line(program.parent_path().string()) + ": " +
                   ec.message());
    }
    box.program = binary;
  } else if (Error e = hand_in(solution.source, source_place, solution.own_files,
                               solution.places)) {
    return e;
  }
  if (Error e = containment.request(command(language.compile, source, binary),
                                    work.source_copy(s), source_copy, box, limits, request)) {
    return e;
  }
  if (language.makes_program()) {
    request.program_out = in_tree(solution.own_files, program_place).string();
    add_place(solution.places, {program_place, request.program_out});
  }
  request.stdin_path = request.stdout_path = "/dev/null";
  request.stderr_path = work.compile_messages(s).string();
  return {};
}

}  // namespace

Error hand_in_programs(std::vector<Solution>& solutions, const WorkFolder& work) {
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    Solution& solution = solutions[s];
    if (solution.language) continue;
    // No source: its program's and arguments' files, handed in once for
    // all its runs.
    solution.own_files = work.own_files(s);
    if (Error e = hand_in_command(solution.argv, solution.own_files, solution.places)) return e;
  }
  return {};
}

Error compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work,
                  const Containment& containment) {
  const Limits limits = compile_limits();
  struct Compile {
    std::size_t solution;
    std::string program;  // what it makes, for a language that makes one
  };
  std::map<std::size_t, Compile> compiling;  // by the run's id
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    Solution& solution = solutions[s];
    if (!solution.language) continue;
    RunRequest request;
    if (Error e = compile_request(solution, s, work, containment, limits, request)) return e;
    compiling[pool.add(request)] = {s, request.program_out};
  }
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    const auto& [s, program] = compiling[id];
    Solution& solution = solutions[s];
    const std::string& compiler = solution.language->compiler;
    // A compiler that judge could not run, or a sandbox that failed, is
    // judge's fault, not the source's; what still compiles ends with the
    // pool.
    if (end.how == RunEnd::How::judge_fault) {
      return Error("cannot compile " + checker::shown_line(solution.label), end.fault);
    }
    if (end.how == RunEnd::How::setup_failed) {
      std::string why = first_line(work.compile_messages(s));
      return sandbox_failed("compile " + checker::shown_line(solution.label), why);
    }
    if (end.how == RunEnd::How::exited && end.code == 0) {
      if (solution.language->makes_program()) {
        // What its runs read: judge's, read-only.
        std::error_code ec;
        fs::permissions(program, static_cast<fs::perms>(0555), ec);
        if (ec) {
          return Error("cannot make " + checker::shown_line(program) +
                       " runnable: " + ec.message());
        }
      }
      continue;
    }
    std::vector<std::string>& lines = solution.compile_errors;
    // A compile held at its limit says which, above what it wrote.
    if (end.how == RunEnd::How::cpu_cap || end.how == RunEnd::How::wall_cap ||
        (end.how == RunEnd::How::signaled && end.code == SIGXCPU)) {
      lines.push_back(compiler + ": stopped at the time limit of compiling (" +
                      std::to_string(static_cast<int>(limits.cpu_seconds)) + " s of CPU time)");
    } else if (end.memory_exceeded) {
      lines.push_back(compiler + ": stopped at the memory limit of compiling (" +
                      std::to_string(limits.memory_bytes / mib) + " MiB)");
    }
    std::vector<std::string> written = first_lines(work.compile_messages(s));
    lines.insert(lines.end(), written.begin(), written.end());
    if (lines.empty()) lines.push_back(compiler + ": " + describe(end));
  }
  return pool.error();
}

}  // namespace judge
