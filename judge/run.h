// One contained run: a program started with its standard streams on files,
// held to its limits, waited for without polling, and ended together with
// everything it started. A solution's run has a keeper: a child of judge
// that is the subreaper of the run, so every orphan of the run comes to it,
// however it left its process group or session, and that reports how the
// run ended through a pipe. The jury's own programs are trusted to leave
// nothing behind but their process group, and run without a keeper, which
// saves a fork for each of them.
#ifndef JUDGE_RUN_H
#define JUDGE_RUN_H

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "judge/limits.h"

namespace judge {

// The descriptor of RunRequest::passed_files[0] in the program.
constexpr int first_passed_fd = 10;

struct RunRequest {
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
  // Run under a keeper (a solution) or started directly (a jury program).
  bool kept = true;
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
  bool kept = true;
  pid_t pid = -1;  // the keeper, or the program when started directly
  int fd = -1;     // readable when the run has ended: the keeper's pipe or the program's pidfd
  int exec_errno = 0;  // why no keeper or program could be started
  // Of a program started directly:
  int output = -1;     // its standard output
  double start = 0, deadline = 0;  // monotonic seconds; the wall cap is at the deadline
  bool capped = false;
};

// Starts a run; its end is read with finish() once `fd` is readable.
Running start(const RunRequest& request);

// Ends a run started directly that has reached its deadline; finish()
// then says it was killed at the wall-clock cap. (A keeper holds its run
// to the cap itself.)
void cap(Running& running);

// Kills the run at once: the keeper (whose run then goes to judge, the
// subreaper, for end_all_children()), or the program and its group.
void kill_now(const Running& running);

// Reads how the run ended and reaps it.
RunEnd finish(Running& running);

// start() and finish() in one, for the jury's own programs.
RunEnd run(const RunRequest& request);

// The monotonic clock, in seconds: what deadlines are measured on.
double monotonic_seconds();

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
