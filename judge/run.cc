#include "judge/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace judge {

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Reads exactly `size` bytes unless the other end closes first.
std::size_t read_full(int fd, void* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, static_cast<char*>(data) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void write_full(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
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
  char state;
  int ppid;
  if (!after || std::sscanf(after + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

void kill_every_child() {
  pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (parent_of(e->d_name) == self) kill(static_cast<pid_t>(std::atol(e->d_name)), SIGKILL);
  }
  closedir(proc);
}

struct ChildSetup {
  const RunRequest* request;
  char** argv;
  int in, out, err, exec_error, launch;
  const int* passed;  // request->passed_files, open, above every target descriptor
};

// The run's process between clone and exec: its own process group, its
// streams, its limits, the default signal mask. It shares the keeper's
// memory, so it only makes system calls and writes nothing of the keeper's
// but its own errno.
int start_child(void* data) {
  const ChildSetup& c = *static_cast<const ChildSetup*>(data);
  setpgid(0, 0);
  int passed = static_cast<int>(c.request->passed_files.size());
  int exec_error = fcntl(c.exec_error, F_DUPFD_CLOEXEC, first_passed_fd + passed);
  dup2(c.in, STDIN_FILENO);
  dup2(c.out, STDOUT_FILENO);
  dup2(c.err, STDERR_FILENO);
  if (c.request->launcher) dup2(c.launch, 3);
  for (int i = 0; i < passed; ++i) dup2(c.passed[i], first_passed_fd + i);
  // Everything else goes at the exec.
  close_range(c.request->launcher ? 4 : 3, first_passed_fd - 1, CLOSE_RANGE_CLOEXEC);
  close_range(static_cast<unsigned>(first_passed_fd + passed), ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  bool ready = hold_to(c.request->limits);
  if (ready && c.request->user) {
    gid_t group = static_cast<gid_t>(*c.request->user);
    ready = setgroups(0, nullptr) == 0 && setgid(group) == 0 &&
            setuid(static_cast<uid_t>(*c.request->user)) == 0;
  }
  if (ready) execvp(c.argv[0], c.argv);
  int e = errno;
  write_full(exec_error, &e, sizeof e);
  _exit(127);
}

// A program's process, just started: exec has succeeded or failed by the
// time spawn() returns, since the child shares the caller's memory until
// then, as posix_spawn's does, and so costs no page tables.
struct Spawned {
  pid_t pid = -1;     // -1: the streams could not be opened or the clone failed
  int error = 0;      // errno of what failed, the exec included
  int out = -1;       // its standard output, to measure
  int launch = -1;    // the launcher's pipe, read end
  double start = 0;
};

Spawned spawn(const RunRequest& request) {
  Spawned s;
  int in = open(request.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  s.out = open(request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(request.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int exec_pipe[2] = {-1, -1}, launch_pipe[2] = {-1, -1};
  // Passed files are opened above every descriptor they go to, so that no
  // dup2 in the child overwrites one still to be moved.
  std::vector<int> passed;
  int above = first_passed_fd + static_cast<int>(request.passed_files.size());
  bool ready = in >= 0 && s.out >= 0 && err >= 0 && pipe2(exec_pipe, O_CLOEXEC) == 0 &&
               (!request.launcher || pipe2(launch_pipe, O_CLOEXEC) == 0);
  for (std::size_t i = 0; ready && i < request.passed_files.size(); ++i) {
    int fd = open(request.passed_files[i].c_str(), O_RDONLY | O_CLOEXEC);
    int high = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, above);
    if (fd >= 0) close(fd);
    ready = high >= 0;
    if (ready) passed.push_back(high);
  }
  if (ready) {
    std::vector<char*> args;
    for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildSetup setup{&request, args.data(), in, s.out, err, exec_pipe[1], launch_pipe[1],
                     passed.data()};
    alignas(16) static char child_stack[64 * 1024];
    s.start = monotonic_seconds();
    s.pid = clone(start_child, child_stack + sizeof child_stack,
                  CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    ready = s.pid > 0;
  }
  if (!ready) s.error = errno;
  for (int fd : {in, err, exec_pipe[1], launch_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  for (int fd : passed) close(fd);
  if (s.pid > 0 && read_full(exec_pipe[0], &s.error, sizeof s.error) != sizeof s.error) {
    s.error = 0;
  }
  if (exec_pipe[0] >= 0) close(exec_pipe[0]);
  s.launch = launch_pipe[0];
  return s;
}

// Waits, without polling, until `fd` is readable (a pidfd: the process has
// ended) or the monotonic clock reaches `deadline`; true when it ended first.
bool ends_before(int fd, double deadline) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    double left = deadline - monotonic_seconds();
    if (left <= 0) return false;
    int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (n > 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

// Waits for `pid` to end, kills what it left in the process group it leads
// (before it is reaped, so that no other process can take the group's id
// yet), then reaps it; returns its wait status, and its resource use in
// `used` when given.
int end_and_reap(pid_t pid, rusage* used) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | __WALL) < 0 &&
         errno == EINTR) {
  }
  kill(-pid, SIGKILL);
  int status = 0;
  while (wait4(pid, &status, __WALL, used) < 0 && errno == EINTR) {
  }
  return status;
}

// How a run ended, from its wait status and what the launcher said.
void classify(RunEnd& end, int status, bool capped, int launch) {
  // The launcher says 'S' once set up, then 'E' and an errno or 'W' and a
  // wait status.
  char launched = 0, kind = 0;
  int value = 0;
  bool reported_start = launch < 0 || read_full(launch, &launched, 1) == 1;
  if (launch >= 0 && reported_start && read_full(launch, &kind, 1) == 1 &&
      read_full(launch, &value, sizeof value) == sizeof value) {
    if (kind == 'E') {
      end.how = RunEnd::How::not_started;
      end.code = value;
      return;
    }
    if (kind == 'W') status = value;
  }
  if (!reported_start) {
    end.how = RunEnd::How::setup_failed;
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  } else if (capped) {
    end.how = RunEnd::How::wall_cap;
  } else if (WIFSIGNALED(status)) {
    end.how = RunEnd::How::signaled;
    end.code = WTERMSIG(status);
  } else {
    end.how = RunEnd::How::exited;
    end.code = WEXITSTATUS(status);
  }
}

std::uint64_t size_of(int fd) {
  struct stat s;
  return fstat(fd, &s) == 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
}

// The keeper: runs the program, waits for its end or the wall cap, ends
// everything it started and writes the RunEnd to `report`.
[[noreturn]] void keep(const RunRequest& request, pid_t judge_pid, int report) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != judge_pid) _exit(1);
  become_subreaper();

  RunEnd end;
  Spawned s = spawn(request);
  if (s.pid > 0 && s.error == 0) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
    bool capped = !ends_before(pidfd, s.start + request.limits.wall_seconds);
    if (capped) kill(s.pid, SIGKILL);
    close(pidfd);
    int status = end_and_reap(s.pid, nullptr);
    end.wall_seconds = monotonic_seconds() - s.start;
    end_all_children();  // and what left its group
    rusage used;
    getrusage(RUSAGE_CHILDREN, &used);
    end.cpu_seconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    end.peak_kib = used.ru_maxrss;
    end.output_bytes = size_of(s.out);
    classify(end, status, capped, s.launch);
  } else {
    end.how = RunEnd::How::not_started;
    end.code = s.error;
    if (s.pid > 0) waitpid(s.pid, nullptr, __WALL);
  }
  write_full(report, &end, sizeof end);
  _exit(0);
}

}  // namespace

Running start(const RunRequest& request) {
  Running r;
  r.kept = request.kept;
  if (!request.kept) {
    Spawned s = spawn(request);
    r.pid = s.pid;
    r.exec_errno = s.error;
    r.output = s.out;
    r.start = s.start;
    r.deadline = s.start + request.limits.wall_seconds;
    if (s.launch >= 0) close(s.launch);  // a launcher is for kept runs only
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
    if (s.pid > 0) r.fd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
    return r;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    r.exec_errno = errno;
    return r;
  }
  pid_t judge_pid = getpid();
  pid_t keeper = fork();
  if (keeper == 0) {
    close(report[0]);
    keep(request, judge_pid, report[1]);
  }
  r.exec_errno = errno;
  close(report[1]);
  if (keeper < 0) {
    close(report[0]);
    return r;
  }
  r.exec_errno = 0;
  r.pid = keeper;
  r.fd = report[0];
  return r;
}

void cap(Running& running) {
  if (running.kept || running.pid <= 0) return;
  running.capped = true;
  kill_now(running);
}

void kill_now(const Running& running) {
  if (running.pid <= 0) return;
  if (running.kept) {
    kill(running.pid, SIGKILL);  // its run goes to judge, the keeper's subreaper
  } else {
    kill(-running.pid, SIGKILL);  // the program's process group
    kill(running.pid, SIGKILL);   // and the program, should it have left it
  }
}

RunEnd finish(Running& running) {
  RunEnd end;
  if (running.pid <= 0) {
    // Not even started: no keeper or no process could be made.
    end.how = RunEnd::How::not_started;
    end.code = running.exec_errno;
  } else if (running.kept) {
    end.how = RunEnd::How::setup_failed;
    end.code = -1;
    if (running.fd >= 0) {
      RunEnd got;
      if (read_full(running.fd, &got, sizeof got) == sizeof got) end = got;
    }
    if (running.pid > 0) {
      while (waitpid(running.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  } else if (running.exec_errno != 0) {
    end.how = RunEnd::How::not_started;
    end.code = running.exec_errno;
    waitpid(running.pid, nullptr, __WALL);
  } else {
    rusage used{};
    int status = end_and_reap(running.pid, &used);
    end.wall_seconds = monotonic_seconds() - running.start;
    end.cpu_seconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    end.peak_kib = used.ru_maxrss;
    end.output_bytes = size_of(running.output);
    classify(end, status, running.capped, -1);
  }
  for (int fd : {running.fd, running.output}) {
    if (fd >= 0) close(fd);
  }
  running = Running{};
  return end;
}

RunEnd run(const RunRequest& request) {
  Running r = start(request);
  // A run started directly is held to its wall cap here.
  if (!r.kept && r.fd >= 0 && !ends_before(r.fd, r.deadline)) cap(r);
  return finish(r);
}

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool can_start(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    std::string folder = folders.substr(at, end - at);
    if (access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void end_all_children() {
  for (;;) {
    pid_t done;
    while ((done = waitpid(-1, nullptr, WNOHANG | __WALL)) > 0) {
    }
    if (done < 0 && errno == ECHILD) return;
    if (done < 0 && errno == EINTR) continue;
    kill_every_child();
    waitpid(-1, nullptr, __WALL);  // one at least is dying now
  }
}

std::string describe(const RunEnd& end) {
  switch (end.how) {
    case RunEnd::How::exited:
      return "exit code " + std::to_string(end.code);
    case RunEnd::How::signaled: {
      const char* name = sigabbrev_np(end.code);
      return name ? std::string("SIG") + name : "signal " + std::to_string(end.code);
    }
    case RunEnd::How::wall_cap:
      return "killed at the wall-clock cap";
    case RunEnd::How::not_started:
      return std::string("cannot start: ") + std::strerror(end.code);
    case RunEnd::How::setup_failed:
      return "its sandbox failed to start it";
  }
  return "";
}

}  // namespace judge
