#include "judge/run/cgroup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/spawn.h"

namespace judge {

namespace {

// The v1 hierarchies, in the order of Cgroups::folders().
enum V1 { v1_memory, v1_pids, v1_cpuacct, v1_freezer };
const char* const v1_controllers[] = {"memory", "pids", "cpuacct", "freezer"};

// How long a run's processes may take to die once killed before judge
// calls its cgroup stuck.
constexpr double most_dying_seconds = 10;

int write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  bool ok = write_full(fd, text.data(), text.size());
  int e = ok ? 0 : errno;
  close(fd);
  return e;
}

std::uint64_t number_in(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The value of KEY in a "key value" file (memory.events, cpu.stat, ...).
std::uint64_t keyed(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string k;
  std::uint64_t v;
  while (in >> k >> v) {
    if (k == key) return v;
  }
  return 0;
}

bool has_word(const std::string& list, const std::string& word, char separator) {
  std::istringstream in(list);
  std::string w;
  while (std::getline(in, w, separator)) {
    if (w == word) return true;
  }
  return false;
}

struct Mount {
  std::string root, point;
};

// Where the cgroup2 hierarchy (controller "") or a v1 controller's is
// mounted, from /proc/self/mountinfo.
bool find_mount(const std::string& controller, Mount& m) {
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
    std::string id, parent, device, root, point, type, source, options;
    head >> id >> parent >> device >> root >> point;
    tail >> type >> source >> options;
    bool match = controller.empty() ? type == "cgroup2"
                                    : type == "cgroup" && has_word(options, controller, ',');
    if (match) {
      m = {root, point};
      return true;
    }
  }
  return false;
}

// This process's cgroup in the hierarchy of `controller` ("" for v2),
// from /proc/self/cgroup.
bool own_cgroup(const std::string& controller, std::string& path) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string controllers = line.substr(a + 1, b - a - 1);
    bool match = controller.empty() ? line.compare(0, a, "0") == 0 && controllers.empty()
                                    : has_word(controllers, controller, ',');
    if (match) {
      path = line.substr(b + 1);
      return true;
    }
  }
  return false;
}

// The folder of this process's cgroup for `controller`, or "".
std::string own_folder(const std::string& controller) {
  Mount m;
  std::string path;
  if (!find_mount(controller, m) || !own_cgroup(controller, path)) return "";
  // A mount of part of the hierarchy (a container's) shows it from its root.
  if (m.root != "/" && path.compare(0, m.root.size(), m.root) == 0) {
    path = path.substr(m.root.size());
  }
  return m.point + (path == "/" ? "" : path);
}

// Makes every folder, or none: on failure the ones made are removed.
bool make_all(const std::vector<std::string>& folders, std::string& failed, int& error) {
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (mkdir(folders[i].c_str(), 0755) != 0) {
      failed = folders[i];
      error = errno;
      for (std::size_t j = i; j-- > 0;) rmdir(folders[j].c_str());
      return false;
    }
  }
  return true;
}

void pause_briefly() {
  timespec t{0, 500 * 1000};  // half a millisecond: a killed process's exit
  nanosleep(&t, nullptr);
}

std::vector<pid_t> pids_in(const std::string& procs) {
  std::vector<pid_t> pids;
  std::istringstream in(small_file(procs));
  pid_t p;
  while (in >> p) pids.push_back(p);
  return pids;
}

}  // namespace

Error Cgroups::open() {
  std::string mine = "/judge." + std::to_string(getpid());
  std::vector<std::string> folders;
  Version version = Version::v1;
  // v2, where judge's cgroup already hands its children both controllers.
  std::string v2 = own_folder("");
  std::string control = v2.empty() ? "" : small_file(v2 + "/cgroup.subtree_control");
  control = control.substr(0, control.find('\n'));
  if (has_word(control, "memory", ' ') && has_word(control, "pids", ' ')) {
    version = Version::v2;
    folders.push_back(v2 + mine);
  } else {
    for (const char* c : v1_controllers) {
      std::string own = own_folder(c);
      if (own.empty()) {
        return Error(std::string("no cgroup v2 controllers for judge's cgroup and no cgroup v1 ") +
                     c + " hierarchy");
      }
      folders.push_back(own + mine);
    }
  }
  std::string failed;
  int error = 0;
  if (!make_all(folders, failed, error)) return errno_error("cannot make " + failed, error);
  version_ = version;
  folders_ = folders;
  return {};
}

void Cgroups::remove() {
  for (const std::string& f : folders_) rmdir(f.c_str());
  folders_.clear();
  version_ = Version::off;
}

std::string Cgroups::holder() const {
  switch (version_) {
    case Version::v1:
      return "cgroup v1";
    case Version::v2:
      return "cgroup v2";
    case Version::off:
      break;
  }
  return "rlimits only (a tree of processes can pass the memory limit)";
}

Fault RunCgroup::make(const Cgroups& cgroups, const Limits& limits) {
  if (!cgroups.on()) return {};
  static unsigned next_run = 0;
  std::string name = "/run." + std::to_string(next_run++);
  std::vector<std::string> folders;
  for (const std::string& f : cgroups.folders()) folders.push_back(f + name);
  std::string failed;
  int error = 0;
  if (!make_all(folders, failed, error)) return {"mkdir (a run's cgroup)", error};
  version_ = cgroups.version();
  folders_ = folders;
  memory_limit_ = limits.memory_bytes;
  std::string memory = std::to_string(limits.memory_bytes);
  std::string processes = std::to_string(limits.processes);
  bool v1 = version_ == Cgroups::Version::v1;
  std::size_t mem = v1 ? v1_memory : 0, pids = v1 ? v1_pids : 0;
  int e = 0;
  if (limits.memory_bytes > 0) {
    e = write_file(file(mem, v1 ? "memory.limit_in_bytes" : "memory.max"), memory);
    // No swap for the run, where the kernel accounts for it.
    int swap = write_file(file(mem, v1 ? "memory.memsw.limit_in_bytes" : "memory.swap.max"),
                          v1 ? memory : "0");
    if (e == 0 && swap != ENOENT) e = swap;
  }
  if (e == 0 && limits.processes > 0) e = write_file(file(pids, "pids.max"), processes);
  for (std::size_t i = 0; e == 0 && i < folders_.size(); ++i) {
    int fd = ::open(file(i, "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) e = errno;
    if (fd >= 0) join_.push_back(fd);
  }
  if (e != 0) {
    remove();
    return {"writing a run's cgroup limits", e};
  }
  return {};
}

double RunCgroup::cpu_seconds() const {
  if (!on()) return 0;
  if (version_ == Cgroups::Version::v1) {
    return static_cast<double>(number_in(small_file(file(v1_cpuacct, "cpuacct.usage")))) / 1e9;
  }
  return static_cast<double>(keyed(small_file(file(0, "cpu.stat")), "usage_usec")) / 1e6;
}

std::uint64_t RunCgroup::peak_bytes() const {
  if (!on()) return 0;
  if (version_ == Cgroups::Version::v1) {
    return number_in(small_file(file(v1_memory, "memory.max_usage_in_bytes")));
  }
  return number_in(small_file(file(0, "memory.peak")));
}

bool RunCgroup::memory_exceeded() const {
  if (!on() || memory_limit_ == 0) return false;
  if (peak_bytes() >= memory_limit_) return true;
  if (version_ == Cgroups::Version::v1) {
    return keyed(small_file(file(v1_memory, "memory.oom_control")), "oom_kill") > 0;
  }
  std::string events = small_file(file(0, "memory.events"));
  return keyed(events, "oom_kill") > 0 || keyed(events, "max") > 0;
}

std::vector<pid_t> RunCgroup::kill_all() {
  std::vector<pid_t> killed;
  if (!on()) return killed;
  bool v1 = version_ == Cgroups::Version::v1;
  std::size_t any = v1 ? v1_freezer : 0;
  std::string procs = file(any, "cgroup.procs");
  // v2 kills the whole cgroup in one write, forks in flight included.
  bool killed_at_once = !v1 && write_file(file(0, "cgroup.kill"), "1") == 0;
  double give_up = monotonic_seconds() + most_dying_seconds;
  for (;;) {
    std::vector<pid_t> left = pids_in(procs);
    if (left.empty() || monotonic_seconds() > give_up) break;
    if (!killed_at_once) {
      // Frozen, nothing can fork while it is being killed.
      std::string state = v1 ? file(v1_freezer, "freezer.state") : file(0, "cgroup.freeze");
      write_file(state, v1 ? "FROZEN" : "1");
      while (v1 && small_file(state).rfind("FREEZING", 0) == 0 && monotonic_seconds() < give_up) {
        pause_briefly();
      }
      left = pids_in(procs);
      for (pid_t p : left) kill(p, SIGKILL);
      write_file(state, v1 ? "THAWED" : "0");
    }
    killed.insert(killed.end(), left.begin(), left.end());
    pause_briefly();
  }
  return killed;
}

Fault RunCgroup::remove() {
  Fault fault;
  for (int& fd : join_) close_all({&fd});
  join_.clear();
  if (folders_.empty()) return fault;
  kill_all();
  for (const std::string& f : folders_) {
    if (rmdir(f.c_str()) != 0 && errno != ENOENT && !fault) fault = {"rmdir (a run's cgroup)", errno};
  }
  folders_.clear();
  return fault;
}

}  // namespace judge
