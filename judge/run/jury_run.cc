// A jury program's run: started directly on its files, in a process group
// of its own, held to its wall cap by whoever watches it; it is trusted to
// leave nothing behind but that group, and needs no cgroup or keeper.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/reaper.h"
#include "judge/run/run_kinds.h"
#include "judge/run/spawn.h"

namespace judge {

namespace {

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
    rusage used{};
    int status = reap_group(s_.pid, &used);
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

}  // namespace

std::unique_ptr<Running> start_jury_program(const RunRequest& request) {
  int in = open(request.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(request.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) {
    int e = errno;
    close_all({&in, &out, &err});
    return ended(Fault{"open (a jury program's stream)", e});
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
    if (s.fault) return ended(s.fault);
    return not_started(request, s.exec_errno);
  }
  return std::make_unique<Direct>(s, out, request.limits.wall_seconds);
}

}  // namespace judge
