#include "judge/run/tree_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace judge {

namespace {

double children_usage() {
  rusage used;
  getrusage(RUSAGE_CHILDREN, &used);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(used.ru_utime) + s(used.ru_stime);
}

// /proc/PID/stat's parent, start time and CPU times; false when the
// process is gone.
template <typename Seen>
bool read_stat(pid_t pid, Seen& s) {
  static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  char path[64], text[1024];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // "PID (COMM) STATE PPID ...": COMM may hold anything, so read from the
  // last parenthesis.
  const char* after = std::strrchr(text, ')');
  char state;
  int parent;
  unsigned long utime, stime;
  long cutime, cstime;
  unsigned long long start;
  if (!after || std::sscanf(after + 1,
                            " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %ld %ld %*d %*d "
                            "%*d %*d %llu",
                            &state, &parent, &utime, &stime, &cutime, &cstime, &start) != 7) {
    return false;
  }
  s.parent = parent;
  s.start = start;
  s.own = static_cast<double>(utime + stime) / tick;
  s.waited = static_cast<double>(cutime + cstime) / tick;
  return true;
}

}  // namespace

TreeCpu::TreeCpu() : root_(getpid()) {}

void TreeCpu::look() {
  double root_waited = children_usage();
  std::map<pid_t, Seen> fresh;  // what this look read, of the tree or not yet known
  std::set<pid_t> others;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    // A process that was not of the tree never becomes of it.
    if (others_.count(pid)) {
      others.insert(pid);
      continue;
    }
    Seen s;
    if (pid != root_ && read_stat(pid, s)) fresh[pid] = s;
  }
  closedir(proc);
  // Of the tree: the root's children and theirs. A process whose parent
  // went before it could be read waits for the next look, by which it is
  // the root's (the root is a subreaper).
  std::map<pid_t, Seen> now;
  for (const auto& [pid, s] : fresh) {
    enum { unknown, of_tree, other } found = unknown;
    auto before = tree_.find(pid);
    if (before != tree_.end() && before->second.start == s.start) found = of_tree;
    std::vector<pid_t> chain{pid};
    for (pid_t p = s.parent; found == unknown && chain.size() <= fresh.size();) {
      auto f = fresh.find(p);
      auto t = tree_.find(p);
      bool same = f != fresh.end() && t != tree_.end() && f->second.start == t->second.start;
      if (p == root_ || now.count(p) || same || (f == fresh.end() && t != tree_.end())) {
        found = of_tree;
      } else if (p == 0 || others.count(p)) {
        found = other;
      } else if (f == fresh.end()) {
        break;
      } else {
        chain.push_back(p);
        p = f->second.parent;
      }
    }
    for (pid_t p : chain) {
      if (found == of_tree) now[p] = fresh.at(p);
      if (found == other) others.insert(p);
    }
  }
  count_lost(now, root_waited);
  tree_ = std::move(now);
  others_ = std::move(others);
  root_waited_ = root_waited;
}

void TreeCpu::count_lost(const std::map<pid_t, Seen>& now, double root_waited) {
  // Each process of the last look that is gone is in what its nearest
  // ancestor that is still there waited for, unless it was reaped unwaited
  // for: the part of the gone ones' time that their ancestor's waited-for
  // time did not grow by is lost.
  auto still_there = [&](pid_t p) {
    auto n = now.find(p);
    return n != now.end() && n->second.start == tree_.at(p).start;
  };
  std::map<pid_t, double> gone_below;
  for (const auto& [pid, s] : tree_) {
    if (still_there(pid)) continue;
    pid_t up = s.parent;
    while (up != root_ && tree_.count(up) && !still_there(up)) up = tree_.at(up).parent;
    if (up != root_ && !tree_.count(up)) up = root_;  // it was the root's, as an orphan
    gone_below[up] += s.own + s.waited;
  }
  for (const auto& [up, gone] : gone_below) {
    double grown = up == root_ ? root_waited - root_waited_
                               : now.at(up).waited - tree_.at(up).waited;
    lost_ += std::max(0.0, gone - grown);
  }
}

double TreeCpu::seconds() const {
  double total = lost_ + root_waited_;
  for (const auto& [pid, s] : tree_) total += s.own + s.waited;
  return total;
}

double TreeCpu::ended() {
  double root_waited = children_usage();
  count_lost({}, root_waited);
  tree_.clear();
  root_waited_ = root_waited;
  return lost_ + root_waited_;
}

}  // namespace judge
