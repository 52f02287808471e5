#include "judge/sandbox.h"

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

std::vector<std::string> Sandbox::command(const std::vector<std::string>& solution) const {
  std::vector<std::string> c;
  for (const char* a : {"bwrap", "--unshare-all", "--die-with-parent", "--new-session",
                        "--cap-drop", "ALL", "--clearenv", "--ro-bind", "/usr", "/usr"}) {
    c.push_back(a);
  }
  std::error_code ec;
  for (const char* p : top_level) {
    if (fs::is_symlink(p, ec)) {
      c.insert(c.end(), {"--symlink", fs::read_symlink(p, ec).string(), p});
    } else if (fs::is_directory(p, ec)) {
      c.insert(c.end(), {"--ro-bind", p, p});
    }
  }
  // /etc whole, read-only: the dynamic loader's cache, the alternatives
  // behind many /usr/bin names, the names of users. One mount costs less
  // than the few files a program needs, and nobody reads there only what
  // every user may.
  c.insert(c.end(), {"--ro-bind", "/etc", "/etc"});
  c.insert(c.end(), {"--proc", "/proc", "--dev", "/dev", "--size", scratch_size, "--tmpfs",
                     "/tmp", "--size", scratch_size, "--tmpfs", working_folder, "--chdir",
                     working_folder, "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin",
                     "--setenv", "HOME", working_folder, "--setenv", "TMPDIR", "/tmp",
                     "--ro-bind", launcher, launcher_inside});
  // The solution's own files, at their own absolute paths, read-only; the
  // command names them by those paths, since its working folder is another.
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
    std::string path = fs::absolute(word, ec).lexically_normal().string();
    c.insert(c.end(), {"--ro-bind", path, path});
    inside.push_back(path);
  }
  c.insert(c.end(), {"--", launcher_inside});
  c.insert(c.end(), inside.begin(), inside.end());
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
  RunSpec probe;
  probe.argv = sandbox.command({"true"});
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
