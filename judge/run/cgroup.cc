#include "judge/run/cgroup.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// judge's own cgroup is judge.PID; a run's is run.N in it; with v2, where
// judge moved out of the cgroup it was started in, it runs in judge.PID/judge.
const std::string judge_prefix = "judge.";
constexpr const char* leaf_name = "judge";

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

// A v2 cgroup's list of controllers (cgroup.controllers, cgroup.subtree_control).
std::string controllers(const std::string& folder, const char* file) {
  std::string text = small_file(folder + "/" + file);
  return text.substr(0, text.find('\n'));
}

bool both(const std::string& list) {
  return has_word(list, "memory", ' ') && has_word(list, "pids", ' ');
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Mount {
  std::string root, point;
};

// What this process's cgroups are found from, read once: where each
// hierarchy is mounted (/proc/self/mountinfo) and where in each this
// process is (/proc/self/cgroup).
struct Placing {
  std::string mountinfo, cgroup;
};

Placing read_placing() {
  return {whole_file("/proc/self/mountinfo"), whole_file("/proc/self/cgroup")};
}

// Where the cgroup2 hierarchy (controller "") or a v1 controller's is
// mounted.
bool find_mount(const Placing& placing, const std::string& controller, Mount& m) {
  std::istringstream info(placing.mountinfo);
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

// This process's cgroup in the hierarchy of `controller` ("" for v2).
bool own_cgroup(const Placing& placing, const std::string& controller, std::string& path) {
  std::istringstream in(placing.cgroup);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string names = line.substr(a + 1, b - a - 1);
    bool match = controller.empty() ? line.compare(0, a, "0") == 0 && names.empty()
                                    : has_word(names, controller, ',');
    if (match) {
      path = line.substr(b + 1);
      return true;
    }
  }
  return false;
}

// The folder of this process's cgroup for `controller`, or ""; `mount`:
// where its hierarchy is mounted.
std::string own_folder(const Placing& placing, const std::string& controller,
                       std::string* mount = nullptr) {
  Mount m;
  std::string path;
  if (!find_mount(placing, controller, m) || !own_cgroup(placing, controller, path)) return "";
  // A mount of part of the hierarchy (a container's) shows it from its root.
  if (m.root != "/" && path.compare(0, m.root.size(), m.root) == 0) {
    path = path.substr(m.root.size());
  }
  if (mount) *mount = m.point;
  return m.point + (path == "/" ? "" : path);
}

// This process's cgroup folder in each v1 hierarchy, in the order of
// v1_controllers; "" where there is none.
std::vector<std::string> v1_own_folders(const Placing& placing) {
  std::vector<std::string> own;
  for (const char* c : v1_controllers) own.push_back(own_folder(placing, c));
  return own;
}

std::string parent_of(const std::string& folder) { return folder.substr(0, folder.rfind('/')); }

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

std::vector<std::string> subfolders(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (e->d_type == DT_DIR && name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Removes the cgroups of a tree that hold no process, deepest first (the
// kernel refuses the others); true when the whole tree is gone. Most are
// leaves, removed at once: a folder is listed only when it is refused.
bool remove_tree(const std::string& folder) {
  if (rmdir(folder.c_str()) == 0 || errno == ENOENT) return true;
  for (const std::string& s : subfolders(folder)) remove_tree(folder + "/" + s);
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

void pause_briefly() {
  timespec t{0, 500 * 1000};  // half a millisecond: a killed process's exit
  nanosleep(&t, nullptr);
}

void pids_in(const std::string& procs, std::vector<pid_t>& pids) {
  std::istringstream in(small_file(procs));
  pid_t p;
  while (in >> p) pids.push_back(p);
}

// The processes of a v2 cgroup and of the cgroups below it (a solution of
// judge's own user may make some).
void pids_in_tree(const std::string& folder, std::vector<pid_t>& pids) {
  pids_in(folder + "/cgroup.procs", pids);
  for (const std::string& s : subfolders(folder)) pids_in_tree(folder + "/" + s, pids);
}

// The process id a judge's folder is named for (judge.PID), or 0.
pid_t judge_named(const std::string& name) {
  if (name.compare(0, judge_prefix.size(), judge_prefix) != 0) return 0;
  std::string digits = name.substr(judge_prefix.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return static_cast<pid_t>(std::atol(digits.c_str()));
}

// Takes the lock of a judge's folder, which that judge holds while it
// runs; -1 when it cannot be had now.
int take_lock(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the judge of `folder`, process `judge`, is gone: no process has
// its id, and its lock is free (a process of the same id in another pid
// namespace would hold it). Then `lock` holds the lock, for the caller to
// close.
bool gone(pid_t judge, const std::string& folder, int& lock) {
  if (judge == getpid() || kill(judge, 0) == 0 || errno != ESRCH) return false;
  lock = take_lock(folder);
  return lock >= 0;
}

// Removes a folder named for this process that is already there, where it
// holds no process: it is a gone judge's, whose process id this one now has
// (its lock is free: no judge of that id in another pid namespace holds
// it), and it would keep this judge from making its own. One that holds
// processes stays, and this judge cannot make its own there: the failure
// says so, and what ends them.
Error remove_namesake(const std::string& folder) {
  int lock = take_lock(folder);
  if (lock < 0) return {};
  bool removed = remove_tree(folder);
  close(lock);
  if (removed) return {};
  return Error(folder + ", left by a killed judge that had this process id, still holds "
               "processes: judge --clean-up " + std::to_string(getpid()) +
               " ends them once this judge has ended");
}

// A command line as a shell reads it back.
std::string shell_words(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "0123456789_-./=:,+@%") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '\'';
    for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

bool systemd_runs() { return exists("/run/systemd/system"); }

}  // namespace

Error Cgroups::open(const std::vector<std::string>& command) {
  why_.clear();
  std::string mount;
  Placing placing = read_placing();
  std::string own = own_folder(placing, "", &mount);
  // v2 where judge's cgroup is offered the controllers; else v1, where a
  // controller is, it cannot be in v2.
  Remedy remedy;
  Error why = !own.empty() && both(controllers(own, "cgroup.controllers"))
                  ? open_v2(own, mount, remedy)
                  : open_v1(v1_own_folders(placing), remedy);
  if (why && !remedy.command.empty()) {
    why = Error(why.message() + "; for a cgroup per run: " + remedy.command +
                (remedy.wraps ? " " + shell_words(command) : ""));
  }
  if (why) why_ = why.message();
  return why;
}

Error Cgroups::open_v2(const std::string& own, const std::string& mount, Remedy& remedy) {
  int own_error = 0;
  Error own_why = delegated(own, own_error);
  if (!own_why) {
    found_v2_files();
    return {};
  }
  Error above_why = below_ancestor(own, mount);
  if (!above_why) {
    found_v2_files();
    return {};
  }
  bool root = geteuid() == 0;
  remedy.wraps = true;
  if (systemd_runs()) {
    remedy.command = root ? "systemd-run --scope -p Delegate=yes"
                          : "systemd-run --user --scope -p Delegate=yes";
  } else if (!root) {
    remedy.command = "sudo";
  } else if (own_error == EBUSY) {
    // Root beside other processes in a cgroup (a container's) with nothing
    // above it: the others go to a child, and the cgroup hands the
    // controllers to its children; then judge.
    remedy.command = "mkdir " + own + "/init && for p in $(cat " + own +
                     "/cgroup.procs); do echo $p > " + own +
                     "/init/cgroup.procs; done; echo +memory +pids > " + own +
                     "/cgroup.subtree_control;";
  }
  return Error(own_why.message() + ", and " + above_why.message());
}

Error Cgroups::delegated(const std::string& own, int& error_out) {
  std::string mine = own + "/" + judge_prefix + std::to_string(getpid());
  std::string leaf = mine + "/" + leaf_name;
  auto failed = [&](const std::string& what, int error) {
    error_out = error;
    remove();
    if (error == EBUSY) return Error("judge's cgroup " + own + " holds other processes");
    if (error == EACCES || error == EPERM) {
      return Error("judge's cgroup " + own + " is not delegated to it");
    }
    return errno_error("cannot " + what, error);
  };
  if (Error e = remove_namesake(mine)) {
    error_out = EEXIST;
    return e;
  }
  if (mkdir(mine.c_str(), 0755) != 0) return failed("make " + mine, errno);
  version_ = Version::v2;
  folders_ = {mine};
  own_ = own;
  lock_ = take_lock(mine);
  std::string before = controllers(own, "cgroup.subtree_control");
  std::string offered = controllers(own, "cgroup.controllers");
  if (mkdir(leaf.c_str(), 0755) != 0) return failed("make " + leaf, errno);
  if (int e = write_file(leaf + "/cgroup.procs", "0")) return failed("move into " + leaf, e);
  if (int e = write_file(own + "/cgroup.subtree_control", "+memory +pids")) {
    return failed("enable memory and pids in " + own + "/cgroup.subtree_control", e);
  }
  for (const char* c : {"memory", "pids"}) {
    if (!has_word(before, c, ' ')) enabled_ += std::string(" -") + c;
  }
  // The cpu controller where offered; nothing needs it, so its absence is
  // no fault.
  if (has_word(offered, "cpu", ' ') && !has_word(before, "cpu", ' ') &&
      write_file(own + "/cgroup.subtree_control", "+cpu") == 0) {
    enabled_ += " -cpu";
  }
  std::string theirs = has_word(controllers(mine, "cgroup.controllers"), "cpu", ' ')
                           ? "+memory +pids +cpu"
                           : "+memory +pids";
  if (int e = write_file(mine + "/cgroup.subtree_control", theirs)) {
    return failed("enable the controllers in " + mine + "/cgroup.subtree_control", e);
  }
  sweep({own});
  return {};
}

Error Cgroups::below_ancestor(const std::string& own, const std::string& mount) {
  std::string above = own;
  while (above.size() > mount.size()) {
    above = parent_of(above);
    if (both(controllers(above, "cgroup.subtree_control"))) break;
  }
  if (above == own || !both(controllers(above, "cgroup.subtree_control"))) {
    return Error("no cgroup above it hands its children memory and pids");
  }
  std::string mine = above + "/" + judge_prefix + std::to_string(getpid());
  if (Error e = remove_namesake(mine)) return e;
  if (mkdir(mine.c_str(), 0755) != 0) {
    return Error("it may not make cgroups in " + above + " (" + std::strerror(errno) + ")");
  }
  version_ = Version::v2;
  folders_ = {mine};
  lock_ = take_lock(mine);
  std::string theirs = has_word(controllers(mine, "cgroup.controllers"), "cpu", ' ')
                           ? "+memory +pids +cpu"
                           : "+memory +pids";
  if (int e = write_file(mine + "/cgroup.subtree_control", theirs)) {
    remove();
    return errno_error("cannot enable the controllers in " + mine + "/cgroup.subtree_control", e);
  }
  sweep({above});
  return {};
}

Error Cgroups::open_v1(const std::vector<std::string>& own, Remedy& remedy) {
  std::string mine = "/" + judge_prefix + std::to_string(getpid());
  std::vector<std::string> parents, folders;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const char* c = v1_controllers[i];
    if (own[i].empty()) {
      return Error(std::string("no cgroup v2 controllers for judge's cgroup and no cgroup v1 ") +
                   c + " hierarchy");
    }
    parents.push_back(own[i]);
    folders.push_back(own[i] + mine);
    if (Error e = remove_namesake(folders.back())) return e;
  }
  std::string failed;
  int error = 0;
  if (!make_all(folders, failed, error)) {
    if (geteuid() != 0) remedy = {"sudo", true};
    return errno_error("cannot make " + failed, error);
  }
  version_ = Version::v1;
  folders_ = folders;
  lock_ = take_lock(folders_[0]);
  sweep(parents);
  return {};
}

void Cgroups::sweep(const std::vector<std::string>& parents) {
  for (const std::string& name : subfolders(parents[0])) {
    pid_t judge = judge_named(name);
    int lock = -1;
    if (judge == 0 || !gone(judge, parents[0] + "/" + name, lock)) continue;
    bool removed = true;
    for (const std::string& p : parents) removed = remove_tree(p + "/" + name) && removed;
    close(lock);
    if (!removed) left_by_others_.push_back({judge, parents[0] + "/" + name});
  }
}

void Cgroups::found_v2_files() {
  const std::string& mine = folders_[0];
  v2_files_.kill = exists(mine + "/cgroup.kill");
  v2_files_.peak = exists(mine + "/memory.peak");
  v2_files_.swap = exists(mine + "/memory.swap.max");
}

void Cgroups::use_at_most(const V2Files& files) {
  v2_files_.kill = v2_files_.kill && files.kill;
  v2_files_.peak = v2_files_.peak && files.peak;
  v2_files_.swap = v2_files_.swap && files.swap;
}

void Cgroups::remove() {
  if (!own_.empty()) {
    // Back into the cgroup judge was started in. Any cgroup but the root
    // takes a process only once it hands no controller to its children.
    const std::string& mine = folders_[0];
    if (write_file(own_ + "/cgroup.procs", "0") != 0) {
      write_file(mine + "/cgroup.subtree_control", "-memory -pids -cpu");
      if (!enabled_.empty()) write_file(own_ + "/cgroup.subtree_control", enabled_.substr(1));
      write_file(own_ + "/cgroup.procs", "0");
    }
    rmdir((mine + "/" + leaf_name).c_str());
  }
  // With v1, the job slots' kept cgroups are in judge.PID, empty by now.
  for (const std::string& f : folders_) remove_tree(f);
  close_all({&lock_});
  folders_.clear();
  own_.clear();
  enabled_.clear();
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
  std::string line = "rlimits only (a tree of processes can pass the memory limit)";
  return why_.empty() ? line : line + ": " + why_;
}

Fault RunCgroup::make(const Cgroups& cgroups, const Limits& limits,
                      std::optional<std::size_t> slot) {
  if (Fault f = make_own(cgroups, slot)) return f;
  return hold(cgroups, limits);
}

Fault RunCgroup::make_own(const Cgroups& cgroups, std::optional<std::size_t> slot) {
  if (!cgroups.on()) return {};
  static unsigned next_run = 0;
  slot_ = slot;
  // A slot keeps its cgroups but the memory one (cgroup.h).
  bool v1 = cgroups.version() == Cgroups::Version::v1;
  return make_folders(cgroups, "/run." + std::to_string(next_run++), 0,
                      v1 && slot ? 1 : cgroups.folders().size(), "mkdir (a run's cgroup)");
}

Fault RunCgroup::make_for_box(const Cgroups& cgroups) {
  if (!cgroups.on()) return {};
  static unsigned next_box = 0;
  // With v1 the freezer alone: it is what kill_all() and clean_up() read,
  // and a box's own processes count for nothing that a run's limits hold.
  bool v1 = cgroups.version() == Cgroups::Version::v1;
  if (Fault f = make_folders(cgroups, "/box." + std::to_string(next_box++), v1 ? v1_freezer : 0,
                             cgroups.folders().size(), "mkdir (a box's cgroup)")) {
    return f;
  }
  return hold(cgroups, Limits{});
}

Fault RunCgroup::make_folders(const Cgroups& cgroups, const std::string& name, std::size_t from,
                              std::size_t to, const char* call) {
  version_ = cgroups.version();
  v2_files_ = cgroups.v2_files();
  std::vector<std::string> made;
  for (std::size_t i = from; i < to; ++i) made.push_back(cgroups.folders()[i] + name);
  std::string failed;
  int error = 0;
  if (!make_all(made, failed, error)) return {call, error};
  folders_.assign(from, "");
  folders_.insert(folders_.end(), made.begin(), made.end());
  return {};
}

bool RunCgroup::whole() const {
  // With v1 the freezer, which kill_all() reads, comes last: after a
  // run's own memory cgroup and its slot's kept ones, or alone (a box).
  return version_ != Cgroups::Version::v1 || folders_.size() > v1_freezer;
}

Fault RunCgroup::hold(const Cgroups& cgroups, const Limits& limits) {
  if (!on()) return {};
  bool v1 = version_ == Cgroups::Version::v1;
  if (!whole()) {
    if (Fault f = make_kept(cgroups, *slot_)) {
      remove();
      return f;
    }
  }
  memory_limit_ = limits.memory_bytes;
  std::string memory = std::to_string(limits.memory_bytes);
  std::size_t mem = v1 ? v1_memory : 0, pids = v1 ? v1_pids : 0;
  int e = 0;
  if (limits.memory_bytes > 0) {
    e = write_file(file(mem, v1 ? "memory.limit_in_bytes" : "memory.max"), memory);
    // No swap for the run, where the kernel accounts for it.
    if (v1) {
      int swap = write_file(file(mem, "memory.memsw.limit_in_bytes"), memory);
      if (e == 0 && swap != ENOENT) e = swap;
    } else if (e == 0 && v2_files_.swap) {
      e = write_file(file(0, "memory.swap.max"), "0");
    }
  }
  // A kept pids cgroup has the last run's limit: "max" for a run without.
  if (e == 0 && (limits.processes > 0 || kept_)) {
    e = write_file(file(pids, "pids.max"),
                   limits.processes > 0 ? std::to_string(limits.processes) : "max");
  }
  for (std::size_t i = 0; e == 0 && i < folders_.size(); ++i) {
    if (folders_[i].empty()) continue;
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

Fault RunCgroup::make_kept(const Cgroups& cgroups, std::size_t slot) {
  std::string name = "/slot." + std::to_string(slot);
  std::vector<std::string> kept;
  for (std::size_t i = 1; i < cgroups.folders().size(); ++i) {
    kept.push_back(cgroups.folders()[i] + name);
  }
  // The slot's first run makes them; a slot whose last run is not wholly
  // released yet (a process killed but not reaped: it may still be
  // charged CPU time, and it still counts against pids.max) has them
  // replaced, which the kernel allows once none of them holds a live
  // process.
  std::string count = small_file(kept[v1_pids - 1] + "/pids.current");
  if (count != "0\n") {
    if (!count.empty()) {
      for (const std::string& f : kept) {
        if (rmdir(f.c_str()) != 0) return {"rmdir (a job slot's cgroup)", errno};
      }
    }
    std::string failed;
    int error = 0;
    if (!make_all(kept, failed, error)) return {"mkdir (a job slot's cgroup)", error};
  }
  folders_.insert(folders_.end(), kept.begin(), kept.end());
  kept_ = true;
  cpu_before_ = number_in(small_file(file(v1_cpuacct, "cpuacct.usage")));
  return {};
}

double RunCgroup::cpu_seconds() const {
  if (!on()) return 0;
  if (version_ == Cgroups::Version::v1) {
    std::uint64_t usage = number_in(small_file(file(v1_cpuacct, "cpuacct.usage")));
    // A read that failed (0) is no time at all, never a wrapped difference
    // that passes any limit.
    return usage > cpu_before_ ? static_cast<double>(usage - cpu_before_) / 1e9 : 0;
  }
  return static_cast<double>(keyed(small_file(file(0, "cpu.stat")), "usage_usec")) / 1e6;
}

std::uint64_t RunCgroup::peak_bytes(std::uint64_t largest_process) const {
  if (!on()) return 0;
  if (version_ == Cgroups::Version::v1) {
    return number_in(small_file(file(v1_memory, "memory.max_usage_in_bytes")));
  }
  if (!v2_files_.peak) return largest_process;
  return number_in(small_file(file(0, "memory.peak")));
}

bool RunCgroup::memory_exceeded() const {
  if (!on() || memory_limit_ == 0) return false;
  if (version_ == Cgroups::Version::v1) {
    return peak_bytes(0) >= memory_limit_ ||
           keyed(small_file(file(v1_memory, "memory.oom_control")), "oom_kill") > 0;
  }
  std::string events = small_file(file(0, "memory.events"));
  return keyed(events, "oom_kill") > 0 || keyed(events, "max") > 0 ||
         (v2_files_.peak && peak_bytes(0) >= memory_limit_);
}

std::vector<pid_t> RunCgroup::kill_all() {
  std::vector<pid_t> killed;
  if (!on()) return killed;
  bool v1 = version_ == Cgroups::Version::v1;
  auto processes = [&] {
    std::vector<pid_t> pids;
    if (v1) {
      pids_in(file(v1_freezer, "cgroup.procs"), pids);
    } else {
      pids_in_tree(folders_[0], pids);
    }
    return pids;
  };
  bool killed_at_once = false;
  double give_up = monotonic_seconds() + most_dying_seconds;
  for (;;) {
    std::vector<pid_t> left = processes();
    if (left.empty() || monotonic_seconds() > give_up) break;
    // v2 kills the whole cgroup in one write, forks in flight included.
    if (!v1 && v2_files_.kill && !killed_at_once) {
      killed_at_once = write_file(file(0, "cgroup.kill"), "1") == 0;
    }
    if (!killed_at_once) {
      // Frozen, nothing can fork while it is being killed.
      std::string state = v1 ? file(v1_freezer, "freezer.state") : file(0, "cgroup.freeze");
      write_file(state, v1 ? "FROZEN" : "1");
      auto freezing = [&] {
        return v1 ? small_file(state).rfind("FREEZING", 0) == 0
                  : keyed(small_file(file(0, "cgroup.events")), "frozen") == 0;
      };
      while (freezing() && monotonic_seconds() < give_up) pause_briefly();
      left = processes();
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
  if (whole()) kill_all();
  if (kept_) folders_.resize(1);
  kept_ = false;
  cpu_before_ = 0;
  for (const std::string& f : folders_) {
    if (f.empty()) continue;
    bool gone = version_ == Cgroups::Version::v2 ? remove_tree(f)
                                                 : rmdir(f.c_str()) == 0 || errno == ENOENT;
    if (!gone && !fault) fault = {"rmdir (a run's cgroup)", errno};
  }
  folders_.clear();
  return fault;
}

Error clean_up(pid_t judge, std::string& done) {
  std::string name = judge_prefix + std::to_string(judge);
  // Where this judge would have its own: v2 in its cgroup or the nearest
  // above that hands its children the controllers; v1 in its cgroup of
  // each hierarchy.
  std::vector<std::string> folders;
  Cgroups::Version version = Cgroups::Version::v1;
  std::string mount;
  Placing placing = read_placing();
  std::string own = own_folder(placing, "", &mount);
  std::vector<std::string> looked;
  std::string freezer;  // v1: that judge's freezer cgroup
  if (!own.empty() && both(controllers(own, "cgroup.controllers"))) {
    version = Cgroups::Version::v2;
    for (std::string place = own;; place = parent_of(place)) {
      looked.push_back(place);
      if (exists(place + "/" + name)) {
        folders = {place + "/" + name};
        break;
      }
      if (place.size() <= mount.size() || both(controllers(place, "cgroup.subtree_control"))) break;
    }
  } else {
    std::vector<std::string> places = v1_own_folders(placing);
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].empty()) continue;
      looked.push_back(places[i]);
      if (!exists(places[i] + "/" + name)) continue;
      folders.push_back(places[i] + "/" + name);
      if (i == v1_freezer) freezer = folders.back();
    }
  }
  if (folders.empty()) {
    std::string why = "judge " + std::to_string(judge) + " has no cgroups here (none named " +
                      name + " in";
    for (const std::string& l : looked) why += " " + l;
    return Error(why + ")");
  }
  int lock = -1;
  if (!gone(judge, folders[0], lock)) {
    return Error("judge " + std::to_string(judge) + " still runs: its cgroups " + folders[0] +
                 " are its own");
  }
  std::set<pid_t> ended;
  // Everything below judge.PID is that judge's: its runs, and with v2 the
  // leaf it ran in.
  std::vector<std::vector<std::string>> cgroups;
  if (version == Cgroups::Version::v2) {
    cgroups.push_back(folders);
  } else if (!freezer.empty()) {
    // Every process of a run or a box is in a cgroup of judge's freezer
    // hierarchy (a run's own, its job slot's, kept, or a box's), which is
    // what kill_all() freezes and reads. The other hierarchies' may have
    // gone: a judge that started beside removes what holds no process, and
    // a box is in the freezer alone.
    for (const std::string& run : subfolders(freezer)) {
      std::vector<std::string> each(v1_freezer);
      each.push_back(freezer + "/" + run);
      cgroups.push_back(each);
    }
  }
  for (const std::vector<std::string>& each : cgroups) {
    RunCgroup left;
    left.version_ = version;
    left.folders_ = each;
    left.v2_files_.kill = exists(each[0] + "/cgroup.kill");
    for (pid_t p : left.kill_all()) ended.insert(p);
    left.folders_.clear();
  }
  bool removed = true;
  for (const std::string& f : folders) removed = remove_tree(f) && removed;
  close(lock);
  if (!removed) return errno_error("cannot remove " + folders[0], errno);
  done = "ended " + std::to_string(ended.size()) + " processes of judge " + std::to_string(judge) +
         " and removed its cgroups " + folders[0];
  return {};
}

}  // namespace judge
