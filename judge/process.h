// Running one program as a contest system does: standard streams from and
// to files, a wall-clock limit, and nothing it started left behind.
#ifndef JUDGE_PROCESS_H
#define JUDGE_PROCESS_H

#include <string>
#include <vector>

namespace judge {

struct Outcome {
  enum class Kind { exited, killed_by_signal, timed_out, not_started };
  Kind kind;
  int code;        // exit status, signal number, or errno when not started
  double seconds;  // wall-clock time from start to end
};

// Runs `argv` (argv[0] is looked up in PATH when it has no slash) with
// standard input read from `in`, and standard output and error written to
// `out` and `err` (created or truncated). It runs in a process group of its
// own; at `limit_seconds` that whole group is killed, and when the program
// ends the group is killed too, so nothing it started outlives it.
Outcome run_process(const std::vector<std::string>& argv, const std::string& in,
                    const std::string& out, const std::string& err, double limit_seconds);

// "exit code 3", "SIGABRT", ...
std::string describe_end(const Outcome& o);

}  // namespace judge

#endif
