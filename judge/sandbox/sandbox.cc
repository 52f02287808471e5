#include "judge/sandbox/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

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

constexpr const char* launcher_inside = "/.judge-launch";
// A kept box's copies of the files that each run gets in its fresh
// folders, read-only in the box's root.
constexpr const char* kept_files = "/.judge-files";
// The writable folders, each run's own in a kept box: the working folder
// first.
const char* const fresh_folders[] = {working_folder, "/tmp", "/dev/shm"};

bool in_fresh_folder(const std::string& place) {
  return std::any_of(std::begin(fresh_folders), std::end(fresh_folders), [&](const char* f) {
    return place.compare(0, std::strlen(f), f) == 0 && place.size() > std::strlen(f) &&
           place[std::strlen(f)] == '/';
  });
}
// Bytes, for each writable mount of a run: the working folder, /tmp and
// /dev/shm.
constexpr std::uint64_t run_scratch_bytes = 16 * 1024 * 1024;
// Bytes, for the empty read-only folders over the jury's and over /dev/pts.
constexpr const char* cover_size = "4096";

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

// Whether a run's user may read `file` by its path, as bubblewrap, entered
// as that user, resolves a bound file's path: every folder from the root
// searchable and the file readable (and runnable, when `run`). An ordinary
// user's runs are that user; a root judge's are users of their own
// (judge/run/run_users.h), which own no file and are in no group, so that
// only what others may counts. `searchable` keeps the folders already
// looked at.
bool runs_reach(const fs::path& file, bool run, std::map<fs::path, bool>& searchable) {
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  if (ec) return false;
  if (geteuid() != 0) return access(real.c_str(), run ? R_OK | X_OK : R_OK) == 0;
  struct stat s;
  mode_t wanted = run ? S_IROTH | S_IXOTH : S_IROTH;
  if (stat(real.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || (s.st_mode & wanted) != wanted) {
    return false;
  }
  for (fs::path folder = real.parent_path();; folder = folder.parent_path()) {
    auto [at, added] = searchable.try_emplace(folder, false);
    if (added) at->second = stat(folder.c_str(), &s) == 0 && (s.st_mode & S_IXOTH) != 0;
    if (!at->second) return false;
    if (folder == folder.root_path()) return true;
  }
}

bool beneath(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

}  // namespace

Box run_box(bool kept) { return {run_scratch_bytes, "", kept}; }

Sandbox::Sandbox(std::string launcher, const std::vector<std::string>& jury,
                 const SyscallFilter& filter)
    : launcher_(std::move(launcher)), filter_(&filter) {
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

Error Sandbox::open() const {
  if (access(launcher_.c_str(), R_OK) != 0) {
    return Error("judge's launcher " + checker::shown_line(launcher_) + " cannot be read (" +
                 std::strerror(errno) + "): a broken installation?");
  }
  return {};
}

Error Sandbox::command(const std::vector<std::string>& command,
                       const std::vector<HandedIn>& places, const Box& box,
                       const Limits& limits, SandboxedCommand& c) const {
  c = SandboxedCommand{};
  std::vector<std::string>& a = c.argv;
  std::string scratch = std::to_string(box.scratch_bytes);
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
  // than the few files a program needs, and a run's user reads there only
  // what every user may.
  a.insert(a.end(), {"--ro-bind", "/etc", "/etc"});
  // bubblewrap's /dev is an unsized tmpfs with a plain /dev/shm folder in
  // it: /dev/shm gets a sized tmpfs of its own, and /dev goes read-only
  // below. Its private /dev/pts is covered: the number of pseudo-terminals
  // is the whole machine's (kernel.pty.max), and no solution needs one.
  a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size", cover_size, "--tmpfs",
                     "/dev/pts", "--size", scratch, "--tmpfs", "/dev/shm", "--size", scratch,
                     "--tmpfs", "/tmp", "--size", scratch, "--tmpfs", working_folder});
  for (const Hidden& h : hidden_) {
    if (h.folder) {
      a.insert(a.end(), {"--size", cover_size, "--tmpfs", h.path});
    } else {
      a.insert(a.end(), {"--ro-bind", "/dev/null", h.path});
    }
  }
  // Files are bound read-only from judge's own read-only copies
  // (judge/sandbox/handed_in.h), where the run's user may reach them by
  // their path: bubblewrap, entered as that user, resolves the path of what
  // it binds (its --ro-bind-fd too, which binds the path of the descriptor's
  // file), and then nothing is copied. Where it may not (a $TMPDIR closed
  // to others, a judge-launch in a closed folder), a file reaches the
  // sandbox as a copy that bubblewrap reads from a descriptor the run
  // opens. A kept box does either once for all its runs. A bound file's
  // mount is bubblewrap's, read-only, and locked so in every namespace a
  // run could make below it. (A detached mount of judge's copy, open_tree
  // by judge and attached by the launcher, would need no path, but a mount
  // handed from judge's user namespace into a run's is not locked there: a
  // run with capabilities in its own user namespace could make it
  // writable.)
  std::map<fs::path, bool> searchable;
  auto pass = [&](const std::string& path) {
    int fd = launch::first_passed_fd + static_cast<int>(c.files.size());
    c.files.push_back(path);
    return std::to_string(fd);
  };
  // What bubblewrap puts at `inside`: `file` bound, or a copy of it with
  // `perms` (then its size is returned); `file_in_root` a kept box's file
  // that its runs bind anew.
  auto place = [&](const fs::path& file, bool run, const char* perms, const std::string& inside,
                   bool file_in_root) -> std::uintmax_t {
    if (runs_reach(file, run, searchable)) {
      a.insert(a.end(), {"--ro-bind", fs::canonical(file, ec).string(), inside});
      return 0;
    }
    a.insert(a.end(), {"--perms", perms, file_in_root ? "--file" : "--ro-bind-data",
                       pass(file.string()), inside});
    return fs::file_size(file, ec);
  };
  place(launcher_, true, "0755", launcher_inside, false);
  std::uintmax_t bytes = 0;  // of the run's own files copied
  std::vector<std::string> owns;  // a kept box's: --own FILE PLACE
  for (const HandedIn& handed_in : places) {
    const fs::path& top = handed_in.copy;
    auto add = [&](const fs::path& copy) {
      fs::path beneath = copy.lexically_relative(top);
      std::string inside =
          (beneath == "." ? fs::path(handed_in.place) : handed_in.place / beneath).string();
      fs::file_status s = fs::symlink_status(copy, ec);
      if (fs::is_symlink(s)) {
        a.insert(a.end(), {"--symlink", fs::read_symlink(copy, ec).string(), inside});
      } else if (fs::is_directory(s)) {
        a.insert(a.end(), {"--dir", inside});
      } else {
        bool runnable = (s.permissions() & fs::perms::owner_exec) != fs::perms::none;
        const char* perms = runnable ? "0555" : "0444";
        if (box.kept && in_fresh_folder(inside)) {
          // A file of the box's own, in its root, that each run's fresh
          // folders get bound read-only at its place (a bound copy that
          // bubblewrap made and removed could not be bound anew).
          std::string own = std::string(kept_files) + "/" + std::to_string(owns.size() / 3);
          if (owns.empty()) a.insert(a.end(), {"--dir", kept_files});
          bytes += place(copy, runnable, perms, own, true);
          a.insert(a.end(), {"--dir", fs::path(inside).parent_path().string()});
          owns.insert(owns.end(), {"--own", own, inside});
        } else {
          bytes += place(copy, runnable, perms, inside, false);
        }
      }
    };
    add(top);
    if (fs::is_directory(fs::symlink_status(top, ec))) {
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(top, ec)) add(e.path());
    }
  }
  if (limits.memory_bytes != 0 && bytes > limits.memory_bytes) {
    return Error("cannot hand the files of " + checker::shown_line(command[0]) +
                 " to its run: they take " + std::to_string(bytes / mib) +
                 " MiB, more than its memory limit (" +
                 std::to_string(limits.memory_bytes / mib) + " MiB), which holds their copies");
  }
  // Set up: the covers, /dev and the root itself go read-only.
  for (const Hidden& h : hidden_) {
    if (h.folder) a.insert(a.end(), {"--remount-ro", h.path});
  }
  a.insert(a.end(), {"--remount-ro", "/dev/pts", "--remount-ro", "/dev", "--remount-ro", "/"});
  a.insert(a.end(), {"--chdir", working_folder});
  for (const auto& [name, value] : run_environment(working_folder, "/tmp")) {
    a.insert(a.end(), {"--setenv", name, value});
  }
  if (box.kept) {
    // The working folder first: each run's own.
    a.insert(a.end(), {"--", launcher_inside, "--serve", pass(filter_->kept_reopen_path())});
    for (const char* folder : fresh_folders) a.insert(a.end(), {"--fresh", folder});
    a.insert(a.end(), owns.begin(), owns.end());
  } else {
    // The launcher caps what the step writes.
    a.insert(a.end(), {"--seccomp", pass(filter_->reopen_path())});
    a.insert(a.end(), {"--", launcher_inside, "--file-limit",
                       std::to_string(file_size_limit(limits))});
    if (!box.program.empty()) a.insert(a.end(), {"--program", box.program});
  }
  a.insert(a.end(), command.begin(), command.end());
  return {};
}

Error sandbox_failed(const std::string& what, const std::string& why) {
  return Error("the sandbox failed to " + what + (why.empty() ? "" : ": " + why) +
               " (--no-sandbox runs solutions without it)");
}

bool bubblewrap_installed() { return can_start("bwrap"); }

}  // namespace judge
