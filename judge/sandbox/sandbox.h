// The bubblewrap command line for one sandboxed step of a contestant's
// program: a run of a solution, or the compile (or syntax check) of its
// source. Inside, it sees a read-only system (/usr, /etc and the top-level
// links into /usr) with every file and folder of the jury's in it covered
// (the installed task, the task's programs, judge's work folder), its own
// files read-only at their places, bound from judge's copies of them
// (judge/sandbox/handed_in.h) or, where the run's user may not reach
// those, copied from them, a fresh /proc, a minimal /dev without
// pseudo-terminals, and a small empty writable working folder, /tmp and
// /dev/shm; the rest of its root is read-only, and no network, no other
// process, nothing else of the host. The launcher is the sandbox's first
// process, and every process in it runs under judge's system-call filter
// (judge/sandbox/syscall_filter.h). When judge runs as root, the sandbox is
// entered as the run's own unprivileged user (judge/run/run_users.h), so
// that it has no privilege inside or outside.
#ifndef JUDGE_SANDBOX_H
#define JUDGE_SANDBOX_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "judge/run/error.h"
#include "judge/run/limits.h"
#include "judge/sandbox/handed_in.h"
#include "judge/sandbox/syscall_filter.h"

namespace judge {

// A sandboxed step's command, and the files it reads on the descriptors
// that RunRequest::passed_files gives them.
struct SandboxedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> files;
};

// What a step's sandbox is for.
struct Box {
  std::uint64_t scratch_bytes;  // the size of each writable mount
  // A compile's: the program, in the working folder, that the launcher
  // takes out once the compiler has made it; empty for a run.
  std::string program;
  // Kept for every run of the solution in a job slot (judge/run/kept_box.h):
  // the launcher serves the runs (judge/sandbox/box_service.h), each in
  // namespaces and writable mounts of its own, and installs the filter for
  // each; bubblewrap does not.
  bool kept = false;
};

// The box of a solution's run: writable mounts of 16 MiB; kept or not.
Box run_box(bool kept = false);

// The smallest memory limit that a sandboxed run can have: the run's
// cgroup holds bubblewrap and the launcher too (about 2 MiB), and below
// this they, not the solution, would run out.
constexpr std::uint64_t smallest_sandboxed_memory = 4 * 1024 * 1024;

class Sandbox {
 public:
  // `launcher` is judge-launch on the host; `jury` every file and folder
  // of the jury's, hidden inside wherever the sandbox would show it;
  // `filter` the system-call filter, which outlives the sandbox.
  Sandbox(std::string launcher, const std::vector<std::string>& jury,
          const SyscallFilter& filter);

  // What is wrong when the launcher cannot be read. Nothing is tried
  // beforehand: the first step that runs in the sandbox is its probe, and
  // one that bubblewrap cannot set up is judge's failure, in bubblewrap's
  // words (sandbox_failed).
  Error open() const;

  // The bubblewrap command that runs `command` through the launcher, its
  // words as they are, in `box`, held to `limits`, with judge's copies of
  // the files handed in (judge/sandbox/handed_in.h) at their `places`,
  // bound or copied. Refused when the copies take more than the memory
  // limit, which holds them.
  Error command(const std::vector<std::string>& command, const std::vector<HandedIn>& places,
                const Box& box, const Limits& limits, SandboxedCommand& out) const;

 private:
  struct Hidden {
    std::string path;
    bool folder;
  };
  std::string launcher_;
  std::vector<Hidden> hidden_;
  const SyscallFilter* filter_;
};

// A step that the sandbox failed to start, `what` ("run X on test T"),
// with the sandbox's own words, `why`.
Error sandbox_failed(const std::string& what, const std::string& why);

// Whether bubblewrap is installed (found in PATH).
bool bubblewrap_installed();

}  // namespace judge

#endif
