// The bubblewrap command line for one sandboxed run, and whether bubblewrap
// is usable here. Inside, a solution sees a read-only system (/usr, /etc and
// the top-level links into /usr) with every file and folder of the jury's
// in it covered (the installed task, the task's programs, judge's work
// folder), copies of its own files read-only at their own paths, a fresh
// /proc, a minimal /dev, and a small empty writable working folder, /tmp
// and /dev/shm; the rest of its root is read-only, and no network, no other
// process, nothing else of the host. The launcher is the sandbox's first
// process, and every process in it runs under judge's system-call filter
// (judge/sandbox/syscall_filter.h). When judge runs as root, the sandbox is entered
// as the unprivileged user nobody, so the solution has no privilege inside
// or outside.
#ifndef JUDGE_SANDBOX_H
#define JUDGE_SANDBOX_H

#include <optional>
#include <string>
#include <vector>

#include "judge/run/descriptors.h"
#include "judge/run/error.h"

namespace judge {

// A sandboxed run's command, the files it reads on the descriptors that
// RunRequest::passed_files gives them, and what those files are reopened
// from, held open while it runs.
struct SandboxedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> files;
  std::vector<Descriptor> held;
};

class Sandbox {
 public:
  // `launcher` is judge-launch on the host; `jury` every file and folder
  // of the jury's, hidden inside wherever the sandbox would show it.
  Sandbox(std::string launcher, const std::vector<std::string>& jury);

  // Makes what every sandboxed run reads (the system-call filter) and
  // tries the sandbox with a program that does nothing: what is wrong when
  // bubblewrap cannot run a program here. `scratch` is a file for
  // bubblewrap's message.
  Error open(const std::string& scratch);

  // The bubblewrap command that runs `solution` through the launcher. Its
  // words reach the solution as they are; those that name files are handed
  // in (judge/sandbox/handed_in.h), a relative one beneath the working folder, which
  // stands for the current folder. A refusal says which file and why.
  Error command(const std::vector<std::string>& solution, SandboxedCommand& out) const;

  // The user to enter the sandbox as: nobody when judge runs as root.
  std::optional<unsigned> user() const;

 private:
  struct Hidden {
    std::string path;
    bool folder;
  };
  std::string launcher_;
  std::vector<Hidden> hidden_;
  Descriptor filter_;  // the compiled system-call filter
};

}  // namespace judge

#endif
