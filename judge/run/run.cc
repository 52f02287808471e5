/*
 * Starts a run of the kind its request calls for, watches it to its end, and turns what is known
 * afterwards into a RunEnd. Control passes from start() to a Running, whose watch() and
 * next_look() say when to wake and whose look() does the work until it returns true; only then is
 * finish() asked for the end. A run that fails before its start takes the same path through a
 * Running that is already over, so the watching loop needs no separate case.
 */
#include "judge/run/run.h"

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

#include "judge/run/descriptors.h"
#include "judge/run/launch_protocol.h"
#include "judge/run/run_kinds.h"
#include "judge/run/reaper.h"

namespace judge {

namespace {

// A run that ended before it began: its end is known at once.
class Ended : public Running {
 public:
  explicit Ended(RunEnd end) : end_(end) {}
  void watch(std::vector<int>&) const override {}
  // Time 0 is already past, so a caller that waits for it looks at once and learns that the run is
  // over.
  double next_look() const override { return 0; }
  bool look() override { return true; }
  void kill_now() override {}
  RunEnd finish() override { return end_; }

 private:
  RunEnd end_;
};

}  // namespace

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

std::vector<char*> argv_of(const RunRequest& request) {
  std::vector<char*> args;
  // The pointers are good only while the request's argv is alive and unchanged; exec does not
  // write through them, hence the cast.
  for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

RunEnd fault_end(const Fault& f) {
  RunEnd end;
  end.how = RunEnd::How::judge_fault;
  end.fault = f;
  return end;
}

std::unique_ptr<Running> ended(const RunEnd& end) { return std::make_unique<Ended>(end); }

std::unique_ptr<Running> ended(const Fault& fault) { return ended(fault_end(fault)); }

Fault hold_run_cgroup(std::unique_ptr<RunCgroup>& cgroup, const Cgroups& cgroups,
                      const Limits& limits, std::optional<std::size_t> slot) {
  if (cgroup) return cgroup->hold(cgroups, limits);
  // The object is in the caller's pointer before make() runs, so the caller owns it even when a
  // fault comes back.
  cgroup = std::make_unique<RunCgroup>();
  return cgroup->make(cgroups, limits, slot);
}

RunEnd not_started_end(bool launcher, int exec_errno) {
  // The exec of a sandbox is judge's, not the solution's.
  if (launcher) return fault_end(Fault{"execve", exec_errno});
  RunEnd end;
  end.how = RunEnd::How::not_started;
  end.code = exec_errno;
  return end;
}

std::unique_ptr<Running> not_started(const RunRequest& request, int exec_errno) {
  return ended(not_started_end(request.launcher, exec_errno));
}

std::unique_ptr<Running> start(const RunRequest& request, const Cgroups& cgroups,
                               std::unique_ptr<RunCgroup> ahead) {
  // Trust is checked first, so a jury program gets no cgroup even when cgroups are on.
  if (request.trusted) return start_jury_program(request);
  return cgroups.on() ? start_in_cgroup(request, cgroups, std::move(ahead)) : start_kept(request);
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
      // Rounded up, so that poll does not wake just short of the time and spin: 0.25 s left gives
      // 251 ms, and 0.0004 s gives 1 ms rather than 0.
      timeout = left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
    }
    // An interrupted wait is no error: the poll results are not read, so the run is simply looked
    // at again.
    if (poll(p.data(), p.size(), timeout) < 0 && errno != EINTR) break;
    if (r->look()) break;
  }
  return r->finish();
}

void classify(RunEnd& end, int status, std::optional<RunEnd::How> capped, int launch) {
  // The launcher says it started, then why the program could not start or
  // how it ended.
  char launched = 0, kind = 0, message[launch::message_size];
  int value = 0;
  // Without a launcher the start counts as reported and the wait status alone decides. With one,
  // an empty pipe or another first byte counts as no start.
  bool reported_start =
      launch < 0 || (read_full(launch, &launched, 1) == 1 && launched == launch::started);
  if (launch >= 0 && reported_start && read_full(launch, message, sizeof message) == sizeof message) {
    launch::decode(message, kind, value);
    // Settled before the cap is considered, so a program that could not start is not_started even
    // in a capped run.
    if (kind == launch::cannot_start) {
      end.how = RunEnd::How::not_started;
      end.code = value;
      return;
    }
    // The launcher's own status may be exit code 139 where the program died of signal 11; the
    // reported status replaces it, and the end becomes signaled with code 11.
    if (kind == launch::ended) status = value;
  }
  // A cap goes before the wait status, which for a killed run would read as signaled; `code` is
  // left as the caller had it.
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

namespace {

// `program` as exec finds it in the folders of `path`, or "".
std::string find_in(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : "";
  }
  // The bound includes path.size() so that an empty last folder is searched too: "/bin:" gives
  // "/bin", then at 5 an empty name, taken as ".".
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = std::min(path.find(':', at), path.size());
    std::string folder = path.substr(at, end - at);
    std::string file = (folder.empty() ? "." : folder) + "/" + program;
    struct stat s;
    // A folder can pass the X_OK check as well, so only a regular file ends the search.
    if (access(file.c_str(), X_OK) == 0 && stat(file.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      return file;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

bool can_start(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the system folders, while one that is set but empty searches the
  // current folder alone.
  return !find_in(program, path ? path : "/usr/bin:/bin").empty();
}

std::string find_in_run_path(const std::string& program) { return find_in(program, run_path); }

std::vector<std::pair<std::string, std::string>> run_environment(const std::string& home,
                                                                 const std::string& tmp) {
  return {{"PATH", run_path}, {"LANG", "C.UTF-8"}, {"HOME", home}, {"TMPDIR", tmp}};
}

std::string describe(const RunEnd& end) {
  switch (end.how) {
    case RunEnd::How::exited:
      return "exit code " + std::to_string(end.code);
    case RunEnd::How::signaled: {
      // The name comes without its prefix, as SEGV for 11, and is null for a number without one,
      // which is then printed itself.
      const char* name = sigabbrev_np(end.code);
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
