// One contained run: a program started with its standard streams on files,
// held to its limits, waited for without polling, and ended together with
// everything it started, whether or not it left its process group or
// session. Each run has a keeper: a child of judge that is the subreaper of
// the run, so every orphan of the run comes to it, and that reports how the
// run ended through a pipe.
#ifndef JUDGE_RUN_H
#define JUDGE_RUN_H

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "judge/limits.h"

namespace judge {

// The descriptor of RunSpec::passed_files[0] in the program.
constexpr int first_passed_fd = 10;

struct RunSpec {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH without a slash
  std::string stdin_path;
  std::string stdout_path;            // created or truncated
  std::string stderr_path = "/dev/null";
  Limits limits;
  // Files opened read-only for the program, on descriptors
  // first_passed_fd, first_passed_fd + 1, ...; opened by the keeper, so the
  // program needs no right to their paths.
  std::vector<std::string> passed_files;
  // When set, the run's process takes this user and group id (and no
  // supplementary groups) before it starts the program.
  std::optional<unsigned> user;
  // The program is a launcher that reports on file descriptor 3 that it
  // started, then why the real program cannot start or how it ended (see
  // judge/launch.cc). A run whose launcher never reports failed to set up.
  bool launcher = false;
};

struct RunEnd {
  enum class How {
    exited,        // code: exit status
    signaled,      // code: signal number
    wall_cap,      // killed at the wall-clock cap
    not_started,   // code: errno of the exec (or of opening a stream)
    setup_failed,  // a launcher that never reported: the run's wrapper failed
  };
  How how = How::not_started;
  int code = 0;
  double cpu_seconds = 0;   // the run's processes together
  double wall_seconds = 0;
  long peak_kib = 0;        // largest resident set of any of its processes
  std::uint64_t output_bytes = 0;
};

struct Running {
  pid_t keeper = -1;
  int result_fd = -1;  // readable when the run has ended
};

// Starts a run; its end is read with finish().
Running start(const RunSpec& spec);

// Reads how the run ended and reaps its keeper.
RunEnd finish(Running& running);

// start() and finish() in one, for the jury's own programs.
RunEnd run(const RunSpec& spec);

// Whether `program` can be started as argv[0] is: a path with a slash to
// an executable file, or a name found in PATH.
bool can_start(const std::string& program);

// Makes this process the subreaper of everything it starts, so that no
// descendant can escape to init by leaving its parent.
void become_subreaper();

// Kills every child and every process handed to this process as an orphan,
// until there is none left, and reaps them.
void end_all_children();

// "exit code 3", "SIGABRT", "cannot start: No such file or directory", ...
std::string describe(const RunEnd& end);

}  // namespace judge

#endif
