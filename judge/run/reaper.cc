/*
 * Waits for judge's child processes and kills the ones it must not leave behind. Orphans are found
 * by scanning /proc for processes whose parent is judge, and one process-wide set of tracked pids
 * keeps the sweeps off children that a caller waits for itself; the sweep that ends everything
 * ignores that set and clears it.
 */
#include "judge/run/reaper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace judge {

namespace {

std::set<pid_t>& tracked() {
  static std::set<pid_t> pids;
  return pids;
}

// The parent process id in /proc/PID/stat, or -1.
pid_t parent_of(const char* pid) {
  char path[64], text[512];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // "PID (COMM) STATE PPID ...": COMM may hold anything, so look from the
  // last parenthesis.
  const char* after = std::strrchr(text, ')');
  // With "7 (a) b) S 1 7" the scan starts at " S 1 7", so the state is S and the parent 1.
  char state;
  int ppid;
  if (!after || std::sscanf(after + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

// Kills the children of judge that `all` or untracked ones; returns them.
std::set<pid_t> kill_children(bool all) {
  std::set<pid_t> killed;
  pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return killed;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    // A child that has ended but is not yet reaped still shows in /proc, so it is returned too and
    // the caller reaps it.
    if (parent_of(e->d_name) != self || (!all && tracked().count(pid))) continue;
    kill(pid, SIGKILL);
    killed.insert(pid);
  }
  closedir(proc);
  return killed;
}

}  // namespace

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void track(pid_t pid) { tracked().insert(pid); }
void untrack(pid_t pid) { tracked().erase(pid); }

int reap(pid_t pid, rusage* used) {
  int status = 0;
  while (wait4(pid, &status, __WALL, used) < 0 && errno == EINTR) {
  }
  untrack(pid);
  return status;
}

int reap_group(pid_t pid, rusage* used) {
  siginfo_t info;
  // WNOWAIT leaves the ended leader a zombie, which keeps its pid in use until the wait4 below.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | __WALL) < 0 &&
         errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  int status = 0;
  while (wait4(pid, &status, __WALL, used) < 0 && errno == EINTR) {
  }
  untrack(pid);
  return status;
}

void reap_ended(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) {
    // A listed pid may since have been given to a new tracked child, whose status belongs to its
    // own waiter.
    if (!tracked().count(p)) waitpid(p, nullptr, WNOHANG | __WALL);
  }
}

void reap_ended_orphans() {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 || info.si_pid == 0 ||
        tracked().count(info.si_pid)) {
      return;
    }
    waitpid(info.si_pid, nullptr, __WALL);
  }
}

void end_untracked_children() {
  for (;;) {
    // The children of a killed child pass to judge in turn, so one scan is not enough.
    std::set<pid_t> killed = kill_children(false);
    if (killed.empty()) return;
    for (pid_t p : killed) {
      while (waitpid(p, nullptr, __WALL) < 0 && errno == EINTR) {
      }
    }
  }
}

void end_all_children() {
  for (;;) {
    pid_t done;
    // A result of 0 means that children remain but none has ended, the case that goes on to the
    // kill.
    while ((done = waitpid(-1, nullptr, WNOHANG | __WALL)) > 0) {
    }
    if (done < 0 && errno == ECHILD) break;
    if (done < 0 && errno == EINTR) continue;
    kill_children(true);
    waitpid(-1, nullptr, __WALL);  // one at least is dying now
  }
  tracked().clear();
}

}  // namespace judge
