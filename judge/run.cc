#include "judge/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/descriptors.h"
#include "judge/keeper.h"
#include "judge/pump.h"
#include "judge/reaper.h"

namespace judge {

namespace {

constexpr unsigned nobody = 65534;
// What of a solution's standard error is kept for judge to show.
constexpr std::uint64_t kept_error_bytes = 64 * 1024;
// How long after a keeper's own cap judge ends a run whose keeper never
// reported (stopped, or gone).
constexpr double keeper_grace_seconds = 1;
// The shortest wait between two looks at a cgroup's CPU time.
constexpr double shortest_cpu_look = 0.01;

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // poll also counts a hang-up or an error, so a pipe whose writers are gone is readable: a read
  // then finds its end.
  return poll(&p, 1, 0) > 0;
}

int cpus() {
  static int n = usable_cpus();
  return n;
}

std::vector<char*> argv_of(const RunRequest& request) {
  std::vector<char*> args;
  // exec takes pointers to non-const characters. They point into the request, which must outlive
  // the result and keep its argv unchanged.
  for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Opens the passed files above every descriptor they go to, so that no
// dup2 in the child overwrites one still to be moved.
Fault open_passed(const RunRequest& request, std::vector<int>& passed) {
  int above = first_passed_fd + static_cast<int>(request.passed_files.size());
  for (const std::string& path : request.passed_files) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"open (a file for the sandbox)", errno};
    int high = fcntl(fd, F_DUPFD_CLOEXEC, above);
    int e = errno;
    close(fd);
    if (high < 0) return {"fcntl", e};
    passed.push_back(high);
  }
  return {};
}

// A copy of the test in memory, sealed against every change: the
// solution's standard input, which names no file of the jury's.
Fault sealed_copy(const std::string& path, int& copy) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {"open (a test)", errno};
  copy = memfd_create("input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  Fault f;
  if (copy < 0) f = {"memfd_create", errno};
  char buffer[64 * 1024];
  while (!f) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) f = {"read (a test)", errno};
    if (n <= 0) break;
    if (!write_full(copy, buffer, static_cast<std::size_t>(n))) f = {"write (a test's copy)", errno};
  }
  close(in);
  if (!f && (lseek(copy, 0, SEEK_SET) != 0 ||
             fcntl(copy, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)) {
    f = {"sealing a test's copy", errno};
  }
  return f;
}

RunEnd fault_end(const Fault& f) {
  RunEnd end;
  end.how = RunEnd::How::judge_fault;
  end.fault = f;
  return end;
}

// A run that ended before it began: its end is known at once.
class Ended : public Running {
 public:
  explicit Ended(RunEnd end) : end_(end) {}
  void watch(std::vector<int>&) const override {}
  // A time long past, so the watcher's poll does not wait and look reports the end in the first
  // round.
  double next_look() const override { return 0; }
  bool look() override { return true; }
  void kill_now() override {}
  RunEnd finish() override { return end_; }

 private:
  RunEnd end_;
};

// A jury program, started directly on its files in a process group of its
// own; it is trusted to leave nothing behind but that group.
class Direct : public Running {
 public:
  explicit Direct(const Spawned& s, int output, double wall) : s_(s), output_(output) {
    deadline_ = s.start + wall;
    track(s.pid);
  }
  ~Direct() override {
    if (s_.pid > 0) {
      kill_now();
      reap(s_.pid);
    }
    close_all({&s_.pidfd, &output_});
  }
  void watch(std::vector<int>& fds) const override { fds.push_back(s_.pidfd); }
  double next_look() const override { return capped_ ? -1 : deadline_; }
  bool look() override {
    if (readable(s_.pidfd)) return true;
    if (!capped_ && monotonic_seconds() >= deadline_) {
      capped_ = true;
      kill_now();
    }
    return false;
  }
  void kill_now() override {
    kill(-s_.pid, SIGKILL);  // the program's process group
    kill(s_.pid, SIGKILL);   // and the program, should it have left it
  }
  RunEnd finish() override {
    RunEnd end;
    // What it left in its group is killed before it is reaped, so that no
    // other process can take the group's id yet.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(s_.pid), &info, WEXITED | WNOWAIT | __WALL) < 0 &&
           errno == EINTR) {
    }
    kill(-s_.pid, SIGKILL);
    rusage used{};
    int status = 0;
    while (wait4(s_.pid, &status, __WALL, &used) < 0 && errno == EINTR) {
    }
    untrack(s_.pid);
    s_.pid = -1;
    end.wall_seconds = monotonic_seconds() - s_.start;
    end.cpu_seconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    end.peak_kib = used.ru_maxrss;
    struct stat st;
    end.output_bytes = fstat(output_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    classify(end, status, capped_ ? std::optional(RunEnd::How::wall_cap) : std::nullopt, -1);
    return end;
  }

 private:
  Spawned s_;
  int output_;
  double deadline_;
  bool capped_ = false;
};

std::unique_ptr<Running> start_direct(const RunRequest& request) {
  int in = open(request.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(request.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) {
    int e = errno;
    close_all({&in, &out, &err});
    return std::make_unique<Ended>(fault_end({"open (a jury program's stream)", e}));
  }
  std::vector<char*> args = argv_of(request);
  SpawnPlan plan;
  plan.argv = args.data();
  plan.in = in;
  plan.out = out;
  plan.err = err;
  plan.limits = &request.limits;
  Spawned s = spawn(plan);
  close_all({&in, &err});
  if (s.pid < 0) {
    close_all({&out});
    if (s.fault) return std::make_unique<Ended>(fault_end(s.fault));
    RunEnd end;
    end.how = RunEnd::How::not_started;
    end.code = s.exec_errno;
    return std::make_unique<Ended>(end);
  }
  return std::make_unique<Direct>(s, out, request.limits.wall_seconds);
}

// What every solution's run has: its input copy, its output and error
// pumps, its passed files, and the plan that starts it on them.
struct Streams {
  int input = -1, out = -1, err = -1, launch = -1, launch_read = -1;
  std::vector<int> passed;
  Pump output, error;
  std::vector<char*> args;
  SpawnPlan plan;

  Fault open(const RunRequest& request, bool memory_in_cgroup) {
    Fault f = sealed_copy(request.stdin_path, input);
    if (!f) f = output.open(request.stdout_path, request.limits.output_bytes + 1, false, out);
    if (!f) f = error.open(request.stderr_path, kept_error_bytes, true, err);
    if (!f) f = open_passed(request, passed);
    args = argv_of(request);
    plan.argv = args.data();
    plan.in = input;
    plan.out = out;
    plan.err = err;
    plan.passed = passed.data();
    plan.passed_count = static_cast<int>(passed.size());
    plan.limits = &request.limits;
    plan.memory_in_cgroup = memory_in_cgroup;
    plan.user = request.user ? static_cast<int>(*request.user) : -1;
    plan.own_ipc = request.own_ipc;
    return f;
  }
  // The run's ends of its streams, once it holds them.
  void close_run_side() {
    close_all({&input, &out, &err, &launch});
    for (int& fd : passed) close_all({&fd});
  }
  void watch(std::vector<int>& fds) const {
    if (output.fd() >= 0) fds.push_back(output.fd());
    if (error.fd() >= 0) fds.push_back(error.fd());
  }
  void pump() {
    output.pump();
    error.pump();
  }
  void drain() {
    output.drain();
    error.drain();
  }
  ~Streams() {
    close_run_side();
    close_all({&launch_read});
  }
};

// A solution in a cgroup: started directly into it; judge holds its wall
// cap and, from the cgroup's usage, its CPU time as it runs.
class InCgroup : public Running {
 public:
  InCgroup(std::unique_ptr<Streams> streams, std::unique_ptr<RunCgroup> cgroup,
           const Spawned& s, const RunRequest& request)
      : streams_(std::move(streams)), cgroup_(std::move(cgroup)), s_(s),
        cpu_limit_(request.limits.cpu_seconds), launcher_(request.launcher) {
    track(s.pid);
    deadline_ = s.start + request.limits.wall_seconds;
    cpu_look_ = s.start + std::max(cpu_limit_ / cpus(), shortest_cpu_look);
  }
  ~InCgroup() override {
    if (s_.pid > 0) {
      kill_now();
    }
    close_all({&s_.pidfd});
  }
  void watch(std::vector<int>& fds) const override {
    if (s_.pidfd >= 0) fds.push_back(s_.pidfd);
    streams_->watch(fds);
  }
  double next_look() const override {
    if (capped_) return -1;
    return std::min(deadline_, cpu_look_);
  }
  bool look() override {
    streams_->pump();
    if (readable(s_.pidfd)) {
      end();
      return true;
    }
    double now = monotonic_seconds();
    if (capped_) return false;
    if (now >= deadline_) {
      cap(RunEnd::How::wall_cap);
    } else if (now >= cpu_look_) {
      // The earliest moment the tree can pass the limit, with every CPU
      // busy, is the next look.
      double used = cgroup_->cpu_seconds();
      if (used > cpu_limit_) {
        cap(RunEnd::How::cpu_cap);
      } else {
        cpu_look_ = now + std::max((cpu_limit_ - used) / cpus(), shortest_cpu_look);
      }
    }
    return false;
  }
  void kill_now() override {
    if (s_.pid <= 0) return;
    kill(s_.pid, SIGKILL);
    reap_ended(cgroup_->kill_all());
    status_ = reap(s_.pid);
    s_.pid = -1;
  }
  RunEnd finish() override { return end_; }

 private:
  void cap(RunEnd::How how) {
    capped_ = how;
    kill(s_.pid, SIGKILL);
  }
  void end() {
    // Its first process has ended: the tree ends with it.
    status_ = reap(s_.pid);
    s_.pid = -1;
    end_.wall_seconds = monotonic_seconds() - s_.start;
    reap_ended(cgroup_->kill_all());
    reap_ended_orphans();
    streams_->drain();
    end_.cpu_seconds = cgroup_->cpu_seconds();
    end_.peak_kib = static_cast<long>(cgroup_->peak_bytes() / 1024);
    end_.memory_exceeded = cgroup_->memory_exceeded();
    end_.output_bytes = streams_->output.bytes();
    classify(end_, status_, capped_, launcher_ ? streams_->launch_read : -1);
    streams_->output.close();
    streams_->error.close();
    if (Fault f = cgroup_->remove()) end_ = fault_end(f);
  }

  std::unique_ptr<Streams> streams_;
  std::unique_ptr<RunCgroup> cgroup_;
  Spawned s_;
  double cpu_limit_;
  bool launcher_;
  double deadline_, cpu_look_;
  std::optional<RunEnd::How> capped_;
  int status_ = 0;
  RunEnd end_;
};

// A solution under a keeper. judge ends the run itself when the keeper
// does not report by its deadline, or goes without a report.
class Kept : public Running {
 public:
  Kept(std::unique_ptr<Streams> streams, const Keeper& k, double start, double deadline)
      : streams_(std::move(streams)), k_(k), start_(start), deadline_(deadline) {
    track(k.pid);
  }
  ~Kept() override {
    if (k_.pid > 0) {
      kill_now();
    }
    close_all({&k_.report});
  }
  void watch(std::vector<int>& fds) const override {
    fds.push_back(k_.report);
    streams_->watch(fds);
  }
  double next_look() const override { return deadline_; }
  bool look() override {
    streams_->pump();
    bool done = readable(k_.report);
    if (!done && monotonic_seconds() < deadline_) return false;
    RunEnd got;
    bool reported = done && read_full(k_.report, &got, sizeof got) == sizeof got;
    if (reported) {
      // The keeper has ended everything of the run before it reported.
      end_ = got;
      kill(k_.pid, SIGKILL);
      reap(k_.pid);
      k_.pid = -1;
    } else {
      // Stopped, or killed: the run gets the verdict of a run that never
      // said how it ended, and what the keeper held is judge's to end.
      end_.how = done ? RunEnd::How::keeper_lost : RunEnd::How::wall_cap;
      end_.wall_seconds = monotonic_seconds() - start_;
    }
    kill_now();
    streams_->drain();
    end_.output_bytes = streams_->output.bytes();
    return true;
  }
  void kill_now() override {
    if (k_.pid <= 0) return;
    kill(k_.pid, SIGKILL);
    reap(k_.pid);
    k_.pid = -1;
    end_untracked_children();
  }
  RunEnd finish() override { return end_; }

 private:
  std::unique_ptr<Streams> streams_;
  Keeper k_;
  double start_, deadline_;
  RunEnd end_;
};

std::unique_ptr<Running> start_contained(const RunRequest& request, const Cgroups& cgroups) {
  auto streams = std::make_unique<Streams>();
  Fault f = streams->open(request, cgroups.on());
  if (f) return std::make_unique<Ended>(fault_end(f));
  if (!cgroups.on()) {
    double start = monotonic_seconds();
    double deadline = start + request.limits.wall_seconds + keeper_grace_seconds;
    Keeper k = start_keeper(streams->plan, request.launcher, request.limits.wall_seconds);
    streams->close_run_side();
    if (k.fault) return std::make_unique<Ended>(fault_end(k.fault));
    return std::make_unique<Kept>(std::move(streams), k, start, deadline);
  }
  auto cgroup = std::make_unique<RunCgroup>();
  if ((f = cgroup->make(cgroups, request.limits))) return std::make_unique<Ended>(fault_end(f));
  streams->plan.join = cgroup->join().data();
  streams->plan.join_count = static_cast<int>(cgroup->join().size());
  int launch[2] = {-1, -1};
  if (request.launcher) {
    if (pipe2(launch, O_CLOEXEC) != 0) return std::make_unique<Ended>(fault_end({"pipe2", errno}));
    streams->launch_read = launch[0];
    streams->launch = streams->plan.launch = launch[1];
  }
  Spawned s = spawn(streams->plan);
  streams->close_run_side();
  if (s.pid < 0) {
    if (s.fault) return std::make_unique<Ended>(fault_end(s.fault));
    // The exec of a sandbox is judge's, not the solution's.
    if (request.launcher) return std::make_unique<Ended>(fault_end({"execve", s.exec_errno}));
    RunEnd end;
    end.how = RunEnd::How::not_started;
    end.code = s.exec_errno;
    return std::make_unique<Ended>(end);
  }
  return std::make_unique<InCgroup>(std::move(streams), std::move(cgroup), s, request);
}

}  // namespace

std::unique_ptr<Running> start(const RunRequest& request, const Cgroups& cgroups) {
  return request.trusted ? start_direct(request) : start_contained(request, cgroups);
}

RunEnd run(const RunRequest& request) {
  static const Cgroups off;
  std::unique_ptr<Running> r = start(request, off);
  for (;;) {
    std::vector<int> fds;
    r->watch(fds);
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    double at = r->next_look();
    int timeout = -1;
    if (at >= 0) {
      double left = at - monotonic_seconds();
      // Rounded up: with 0.4 ms left the cast gives 0, and poll would return at once again and
      // again until the time came. A time already past gives 0, and a negative next_look leaves
      // -1, which waits for a descriptor alone.
      timeout = left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
    }
    if (poll(p.data(), p.size(), timeout) < 0 && errno != EINTR) break;
    if (r->look()) break;
  }
  return r->finish();
}

void classify(RunEnd& end, int status, std::optional<RunEnd::How> capped, int launch) {
  // The launcher says 'S' once set up, then 'E' and an errno or 'W' and a
  // wait status.
  char launched = 0, kind = 0;
  int value = 0;
  // Without a launcher the start counts as reported, and the wait status speaks for the program
  // itself.
  bool reported_start = launch < 0 || read_full(launch, &launched, 1) == 1;
  if (launch >= 0 && reported_start && read_full(launch, &kind, 1) == 1 &&
      read_full(launch, &value, sizeof value) == sizeof value) {
    if (kind == 'E') {
      end.how = RunEnd::How::not_started;
      end.code = value;
      return;
    }
    // The status passed in is the launcher's own; the program's, as the launcher reported it,
    // takes its place.
    if (kind == 'W') status = value;
  }
  // The cap goes before the status, since a run killed at its cap would otherwise read as
  // signaled. A failed exec has already returned above, capped or not.
  if (capped) {
    end.how = *capped;
  } else if (!reported_start) {
    end.how = RunEnd::How::setup_failed;
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  } else if (WIFSIGNALED(status)) {
    end.how = RunEnd::How::signaled;
    end.code = WTERMSIG(status);
  } else {
    end.how = RunEnd::How::exited;
    end.code = WEXITSTATUS(status);
  }
}

bool can_start(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // Using <= lets an empty last entry count: "/bin:" gives "/bin" and then "", which stands for
  // the current folder.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    std::string folder = folders.substr(at, end - at);
    if (access(((folder.empty() ? "." : folder) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::optional<unsigned> unprivileged_user() {
  if (geteuid() == 0) return nobody;
  return std::nullopt;
}

std::string describe(const RunEnd& end) {
  switch (end.how) {
    case RunEnd::How::exited:
      return "exit code " + std::to_string(end.code);
    case RunEnd::How::signaled: {
      const char* name = sigabbrev_np(end.code);
      // There is no abbreviation for some numbers, such as real-time signals; those are shown by
      // number.
      return name ? std::string("SIG") + name : "signal " + std::to_string(end.code);
    }
    case RunEnd::How::wall_cap:
      return "killed at the wall-clock cap";
    case RunEnd::How::cpu_cap:
      return "killed at the CPU time limit";
    case RunEnd::How::not_started:
      return std::string("cannot start: ") + std::strerror(end.code);
    case RunEnd::How::setup_failed:
      return "its sandbox failed to start it";
    case RunEnd::How::keeper_lost:
      return "it killed the process that watched it";
    case RunEnd::How::judge_fault:
      return "judge's own set-up failed: " + end.fault.text();
  }
  return "";
}

}  // namespace judge
