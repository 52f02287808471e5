#include "judge/sandbox.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "judge/limits.h"
#include "judge/run.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

constexpr const char* working_folder = "/box";
constexpr const char* launcher_inside = "/.judge-launch";
constexpr const char* scratch_size = "16777216";  // bytes, for each of /box and /tmp
constexpr unsigned nobody = 65534;

const char* const top_level[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

}  // namespace

SandboxedCommand Sandbox::command(const std::vector<std::string>& solution) const {
  SandboxedCommand c;
  std::vector<std::string>& a = c.argv;
  a = {"bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
       "--clearenv", "--ro-bind", "/usr", "/usr"};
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
  a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", scratch_size, "--tmpfs",
                     "/tmp", "--size", scratch_size, "--tmpfs", working_folder, "--chdir",
                     working_folder, "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin",
                     "--setenv", "HOME", working_folder, "--setenv", "TMPDIR", "/tmp"});
  // Files reach the sandbox as copies read from descriptors that the run
  // opens, each bound read-only at its path: bubblewrap, entered as nobody
  // when judge is root, needs no right to the folders they are in.
  auto copy_in = [&](const fs::path& file, const std::string& inside) {
    auto mode = fs::status(file, ec).permissions() & fs::perms::mask;
    char perms[8];
    std::snprintf(perms, sizeof perms, "%04o", static_cast<unsigned>(mode));
    int fd = first_passed_fd + static_cast<int>(c.files.size());
    a.insert(a.end(), {"--perms", perms, "--ro-bind-data", std::to_string(fd), inside});
    c.files.push_back(file.string());
  };
  copy_in(launcher, launcher_inside);
  // The solution's own files, at their own absolute paths; the command
  // names them by those paths, since its working folder is another.
  std::vector<std::string> inside;
  for (std::size_t i = 0; i < solution.size(); ++i) {
    const std::string& word = solution[i];
    // The program itself is looked up in the sandbox's PATH unless it has a
    // slash; any other word that names a file or folder is one of its files.
    bool names_a_file = (i > 0 || word.find('/') != std::string::npos) && fs::exists(word, ec);
    if (!names_a_file) {
      inside.push_back(word);
      continue;
    }
    fs::path path = fs::absolute(word, ec).lexically_normal();
    if (fs::is_directory(path, ec)) {
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(path, ec)) {
        if (e.is_regular_file(ec)) copy_in(e.path(), e.path().string());
      }
    } else {
      copy_in(path, path.string());
    }
    inside.push_back(path.string());
  }
  a.insert(a.end(), {"--", launcher_inside});
  a.insert(a.end(), inside.begin(), inside.end());
  return c;
}

std::optional<unsigned> Sandbox::user() const {
  if (geteuid() == 0) return nobody;
  return std::nullopt;
}

bool sandbox_usable(const Sandbox& sandbox, const std::string& stderr_path, std::string& why) {
  if (!can_start("bwrap")) {
    why = "bwrap is not installed (Debian package bubblewrap)";
    return false;
  }
  RunRequest probe;
  SandboxedCommand command = sandbox.command({"true"});
  probe.argv = command.argv;
  probe.passed_files = command.files;
  probe.stdin_path = probe.stdout_path = "/dev/null";
  probe.stderr_path = stderr_path;
  probe.limits = tool_limits();
  probe.launcher = true;
  probe.user = sandbox.user();
  RunEnd end = run(probe);
  std::ifstream message(stderr_path);
  std::string line;
  std::getline(message, line);
  std::error_code ec;
  fs::remove(stderr_path, ec);
  if (end.how == RunEnd::How::exited && end.code == 0) return true;
  if (end.how == RunEnd::How::not_started) {
    why = "cannot run " + probe.argv[0] + " (" + describe(end) + ")";
  } else {
    why = "bubblewrap cannot set up its namespaces here: " +
          (line.empty() ? describe(end) : line);
  }
  return false;
}

}  // namespace judge
