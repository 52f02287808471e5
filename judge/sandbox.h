// The bubblewrap command line for one sandboxed run, and whether bubblewrap
// is usable here. Inside, a solution sees a read-only system (/usr, /etc and
// the top-level links into /usr), copies of its own files read-only at
// their own paths, a fresh /proc, a minimal /dev, and a small empty
// writable working folder and /tmp; no network, no other process, nothing
// else of the host. When judge runs as root, the sandbox is entered as the
// unprivileged user nobody, so the solution has no privilege inside or
// outside.
#ifndef JUDGE_SANDBOX_H
#define JUDGE_SANDBOX_H

#include <optional>
#include <string>
#include <vector>

namespace judge {

// A sandboxed run's command, and the files it reads on the descriptors
// that RunRequest::passed_files gives them.
struct SandboxedCommand {
  std::vector<std::string> argv;
  std::vector<std::string> files;
};

struct Sandbox {
  std::string launcher;  // judge-launch on the host
  // The bubblewrap command that runs `solution` through the launcher.
  SandboxedCommand command(const std::vector<std::string>& solution) const;
  // The user to enter the sandbox as: nobody when judge runs as root.
  std::optional<unsigned> user() const;
};

// Whether bubblewrap can start a program here. `stderr_path` is a scratch
// file for bubblewrap's message; on failure `why` says what is wrong.
bool sandbox_usable(const Sandbox& sandbox, const std::string& stderr_path, std::string& why);

}  // namespace judge

#endif
