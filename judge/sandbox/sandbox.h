// The bubblewrap command line for one sandboxed step of a contestant's
// program: a run of a solution, or the compile (or syntax check) of its
// source. Inside, it sees a read-only system (/usr, /etc and the top-level
// links into /usr) with every file and folder of the jury's in it covered
// (the installed task, the task's programs, judge's work folder), copies
// of its own files read-only at their places, made from judge's copies of
// them (judge/sandbox/handed_in.h), a fresh /proc, a minimal /dev without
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
};

// The box of a solution's run: writable mounts of 16 MiB.
Box run_box();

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

  // Tries the sandbox, entered as `user` (judge's own when not set),
  // with a program that does nothing: what is wrong when the launcher
  // cannot be read or bubblewrap cannot run a program here. `scratch` is a
  // file for bubblewrap's message.
  Error open(const std::string& scratch, std::optional<unsigned> user) const;

  // The bubblewrap command that runs `command` through the launcher, its
  // words as they are, in `box`, held to `limits`, with copies of the
  // `places` that `tree` holds (judge/sandbox/handed_in.h). Refused when
  // those take more than the memory limit, which holds them.
  Error command(const std::vector<std::string>& command, const std::filesystem::path& tree,
                const std::vector<std::string>& places, const Box& box, const Limits& limits,
                SandboxedCommand& out) const;

 private:
  struct Hidden {
    std::string path;
    bool folder;
  };
  std::string launcher_;
  std::vector<Hidden> hidden_;
  const SyscallFilter* filter_;
};

// Whether bubblewrap is installed (found in PATH).
bool bubblewrap_installed();

}  // namespace judge

#endif
