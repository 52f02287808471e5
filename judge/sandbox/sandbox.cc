#include "judge/sandbox/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/sandbox/handed_in.h"
#include "judge/run/launch_protocol.h"
#include "judge/run/limits.h"
#include "judge/run/run.h"
#include "judge/sandbox/syscall_filter.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

constexpr const char* working_folder = "/box";
constexpr const char* launcher_inside = "/.judge-launch";
// Bytes, for each writable mount: the working folder, /tmp and /dev/shm.
constexpr const char* scratch_size = "16777216";
// Bytes, for the empty read-only folders over the jury's.
constexpr const char* cover_size = "4096";
constexpr unsigned nobody = 65534;

const char* const top_level[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// The host folders the sandbox shows, read-only, at their own paths.
std::vector<fs::path> shown_folders() {
  std::vector<fs::path> shown{"/usr", "/etc"};
  std::error_code ec;
  for (const char* p : top_level) {
    if (!fs::is_symlink(p, ec) && fs::is_directory(p, ec)) shown.emplace_back(p);
  }
  return shown;
}

bool beneath(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

}  // namespace

Sandbox::Sandbox(std::string launcher, const std::vector<std::string>& jury)
    : launcher_(std::move(launcher)) {
  // A jury path the sandbox would show is covered where it really is, the
  // links on the way to it resolved: an empty read-only folder over a
  // folder, an empty device over a file.
  std::error_code ec;
  std::vector<fs::path> shown = shown_folders();
  for (const std::string& j : jury) {
    fs::path real = fs::canonical(j, ec);
    if (ec) continue;
    bool seen = std::any_of(shown.begin(), shown.end(),
                            [&](const fs::path& f) { return beneath(real, f); });
    if (seen) hidden_.push_back({real.string(), fs::is_directory(real, ec)});
  }
  // What lies in a covered folder is covered with it, and would otherwise
  // show there as a mount point.
  std::erase_if(hidden_, [&](const Hidden& h) {
    return std::any_of(hidden_.begin(), hidden_.end(), [&](const Hidden& other) {
      return other.folder && (beneath(h.path, other.path) || (&other < &h && other.path == h.path));
    });
  });
}

Error Sandbox::open(const std::string& scratch) {
  if (!can_start("bwrap")) return Error("bwrap is not installed (Debian package bubblewrap)");
  if (access(launcher_.c_str(), R_OK) != 0) {
    return Error("judge's launcher " + checker::shown_line(launcher_) + " cannot be read (" +
                 std::strerror(errno) + "): a broken installation?");
  }
  filter_ = Descriptor(memfd_create("judge-syscall-filter", MFD_CLOEXEC));
  if (!filter_.ok()) return errno_error("cannot make the system-call filter", errno);
  if (Error e = write_syscall_filter(filter_.get())) return e;
  RunRequest probe;
  SandboxedCommand command;
  if (Error e = this->command({"true"}, command)) return e;
  probe.argv = command.argv;
  probe.passed_files = command.files;
  probe.stdin_path = probe.stdout_path = "/dev/null";
  probe.stderr_path = scratch;
  probe.limits = tool_limits();
  probe.launcher = true;
  probe.user = user();
  RunEnd end = run(probe);
  std::ifstream message(scratch);
  std::string line;
  std::getline(message, line);
  std::error_code ec;
  fs::remove(scratch, ec);
  if (end.how == RunEnd::How::exited && end.code == 0) return {};
  if (end.how == RunEnd::How::not_started) {
    return Error("cannot run " + probe.argv[0] + " (" + describe(end) + ")");
  }
  return Error("bubblewrap cannot set up its namespaces here: " +
               (line.empty() ? describe(end) : line));
}

Error Sandbox::command(const std::vector<std::string>& solution, SandboxedCommand& c) const {
  c = SandboxedCommand{};
  std::vector<std::string>& a = c.argv;
  a = {"bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
       "--clearenv", "--as-pid-1", "--ro-bind", "/usr", "/usr"};
  std::error_code ec;
  for (const char* p : top_level) {
    if (fs::is_symlink(p, ec)) {
      a.insert(a.end(), {"--symlink", fs::read_symlink(p, ec).string(), p});
    } else if (fs::is_directory(p, ec)) {
      a.insert(a.end(), {"--ro-bind", p, p});
    }
  }
  // /etc whole, read-only: the dynamic loader's cache, the alternatives
  // behind many /usr/bin names, the names of users. One mount costs less
  // than the few files a program needs, and nobody reads there only what
  // every user may.
  a.insert(a.end(), {"--ro-bind", "/etc", "/etc"});
  // bubblewrap's /dev is an unsized tmpfs with a plain /dev/shm folder in
  // it: /dev/shm gets a sized tmpfs of its own, and /dev goes read-only
  // below.
  a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", scratch_size, "--tmpfs",
                     "/dev/shm", "--size", scratch_size, "--tmpfs", "/tmp", "--size",
                     scratch_size, "--tmpfs", working_folder});
  for (const Hidden& h : hidden_) {
    if (h.folder) {
      a.insert(a.end(), {"--size", cover_size, "--tmpfs", h.path});
    } else {
      a.insert(a.end(), {"--ro-bind", "/dev/null", h.path});
    }
  }
  // Files reach the sandbox as copies read from descriptors that the run
  // opens, each bound read-only at its path: bubblewrap, entered as nobody
  // when judge is root, needs no right to the folders they are in. The
  // solution's own files are reopened from the descriptors judge holds.
  auto pass = [&](const std::string& path) {
    int fd = launch::first_passed_fd + static_cast<int>(c.files.size());
    c.files.push_back(path);
    return std::to_string(fd);
  };
  a.insert(a.end(), {"--perms", "0755", "--ro-bind-data", pass(launcher_), launcher_inside});
  std::vector<HandedIn> handed;
  for (std::size_t i = 0; i < solution.size(); ++i) {
    const std::string& word = solution[i];
    // The program itself is looked up in the sandbox's PATH unless it has a
    // slash; any other word that names a file or folder is one of its files.
    struct stat s;
    bool names_a_file = (i > 0 || word.find('/') != std::string::npos) &&
                        lstat(word.c_str(), &s) == 0;
    if (!names_a_file) continue;
    fs::path inside = (fs::path(word).is_absolute() ? fs::path(word)
                                                    : fs::path(working_folder) / word)
                          .lexically_normal();
    if (!inside.has_filename()) inside = inside.parent_path();  // "DIR/"
    if (Error e = hand_in(word, inside.string(), handed)) return e;
  }
  for (HandedIn& h : handed) {
    char perms[8];
    switch (h.kind) {
      case HandedIn::Kind::file:
        std::snprintf(perms, sizeof perms, "%04o", h.mode);
        a.insert(a.end(), {"--perms", perms, "--ro-bind-data", pass(h.file.reopen_path()),
                           h.inside});
        c.held.push_back(std::move(h.file));
        break;
      case HandedIn::Kind::folder:
        a.insert(a.end(), {"--dir", h.inside});
        break;
      case HandedIn::Kind::link:
        a.insert(a.end(), {"--symlink", h.target, h.inside});
        break;
    }
  }
  // Set up: the covers, /dev and the root itself go read-only.
  for (const Hidden& h : hidden_) {
    if (h.folder) a.insert(a.end(), {"--remount-ro", h.path});
  }
  a.insert(a.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
  a.insert(a.end(), {"--seccomp", pass(filter_.reopen_path()), "--chdir", working_folder,
                     "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin", "--setenv", "HOME",
                     working_folder, "--setenv", "TMPDIR", "/tmp"});
  a.insert(a.end(), {"--", launcher_inside});
  a.insert(a.end(), solution.begin(), solution.end());
  return {};
}

std::optional<unsigned> Sandbox::user() const {
  if (geteuid() == 0) return nobody;
  return std::nullopt;
}

}  // namespace judge
