// A solution's run without a cgroup: under a keeper (judge/run/keeper.h),
// which holds it to its wall cap and counts its CPU time. judge keeps the
// run's deadline too, a grace after the keeper's, and ends the run itself
// when the keeper never reports (stopped) or goes without a report
// (killed): whatever the keeper held then comes to judge, the subreaper.
#include <csignal>

#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/keeper.h"
#include "judge/run/reaper.h"
#include "judge/run/run_kinds.h"
#include "judge/run/solution_streams.h"

namespace judge {

namespace {

// How long after a keeper's own cap judge ends a run whose keeper never
// reported (stopped, or gone).
constexpr double keeper_grace_seconds = 1;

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
    bool reported = done && read_plain(k_.report, got);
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

}  // namespace

std::unique_ptr<Running> start_kept(const RunRequest& request) {
  auto streams = std::make_unique<Streams>();
  if (Fault f = streams->open(request, false)) return ended(f);
  double start = monotonic_seconds();
  double deadline = start + request.limits.wall_seconds + keeper_grace_seconds;
  Keeper k = start_keeper(streams->plan, request.launcher, request.limits.wall_seconds);
  streams->close_run_side();
  if (k.fault) return ended(k.fault);
  return std::make_unique<Kept>(std::move(streams), k, start, deadline);
}

}  // namespace judge
