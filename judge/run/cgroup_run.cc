// A solution's run in a cgroup (judge/run/cgroup.h): started directly into
// the run's cgroup, which holds the whole tree; judge holds its wall cap
// and, from the cgroup's usage, its CPU time as it runs, and ends
// everything in the cgroup once its first process has ended.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/reaper.h"
#include "judge/run/run_kinds.h"
#include "judge/run/solution_streams.h"
#include "judge/run/tree_caps.h"

namespace judge {

namespace {

class InCgroup : public Running {
 public:
  InCgroup(std::unique_ptr<Streams> streams, std::unique_ptr<RunCgroup> cgroup,
           const Spawned& s, const RunRequest& request)
      : streams_(std::move(streams)), cgroup_(std::move(cgroup)), s_(s),
        caps_(s.start, request.limits), launcher_(request.launcher) {
    track(s.pid);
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
    return caps_.next_look();
  }
  bool look() override {
    streams_->pump();
    if (readable(s_.pidfd)) {
      end();
      return true;
    }
    double now = monotonic_seconds();
    if (capped_) return false;
    if (std::optional<RunEnd::How> how = caps_.passed(now, *cgroup_)) cap(*how);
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
  Fault release() override { return cgroup_->remove(); }

 private:
  void cap(RunEnd::How how) {
    capped_ = how;
    kill(s_.pid, SIGKILL);
  }
  void end() {
    // Its first process has ended: the tree ends with it.
    rusage used{};
    status_ = reap(s_.pid, &used);
    s_.pid = -1;
    end_.wall_seconds = monotonic_seconds() - s_.start;
    reap_ended(cgroup_->kill_all());
    reap_ended_orphans();
    streams_->drain();
    end_.cpu_seconds = cgroup_->cpu_seconds();
    // ru_maxrss: the largest of the process and the descendants it waited for.
    end_.peak_kib = static_cast<long>(
        cgroup_->peak_bytes(static_cast<std::uint64_t>(used.ru_maxrss) * 1024) / 1024);
    end_.memory_exceeded = cgroup_->memory_exceeded();
    end_.output_bytes = streams_->output.bytes();
    classify(end_, status_, capped_, launcher_ ? streams_->launch_read : -1);
    streams_->output.close();
    streams_->error.close();
  }

  std::unique_ptr<Streams> streams_;
  std::unique_ptr<RunCgroup> cgroup_;
  Spawned s_;
  TreeCaps caps_;
  bool launcher_;

  std::optional<RunEnd::How> capped_;
  int status_ = 0;
  RunEnd end_;
};

}  // namespace

std::unique_ptr<Running> start_in_cgroup(const RunRequest& request, const Cgroups& cgroups,
                                         std::unique_ptr<RunCgroup> ahead) {
  auto streams = std::make_unique<Streams>();
  if (Fault f = streams->open(request, true)) return ended(f);
  std::unique_ptr<RunCgroup> cgroup = std::move(ahead);
  if (Fault f = hold_run_cgroup(cgroup, cgroups, request.limits, request.slot)) return ended(f);
  streams->plan.join = cgroup->join().data();
  streams->plan.join_count = static_cast<int>(cgroup->join().size());
  int launch[2] = {-1, -1};
  if (request.launcher) {
    if (pipe2(launch, O_CLOEXEC) != 0) return ended(Fault{"pipe2", errno});
    streams->launch_read = launch[0];
    streams->launch = streams->plan.launch = launch[1];
  }
  Spawned s = spawn(streams->plan);
  streams->close_run_side();
  if (s.pid < 0) {
    if (s.fault) return ended(s.fault);
    return not_started(request, s.exec_errno);
  }
  return std::make_unique<InCgroup>(std::move(streams), std::move(cgroup), s, request);
}

}  // namespace judge
