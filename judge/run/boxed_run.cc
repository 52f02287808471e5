// A solution's run in a kept box (judge/run/kept_box.h), in a cgroup of its
// own: the box starts it, as process 1 of namespaces made for it alone,
// into the run's cgroup; judge holds its wall cap and its CPU time from the
// cgroup as for any run in a cgroup (judge/run/cgroup_run.cc), ends it by
// killing the cgroup, and takes its end from the box's message, which
// comes once nothing of the run is left. A box that fails or goes is a run
// whose sandbox failed, and the box is ended: the next run gets a new one.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/kept_box.h"
#include "judge/run/reaper.h"
#include "judge/run/run_kinds.h"
#include "judge/run/solution_streams.h"
#include "judge/run/tree_caps.h"

namespace judge {

namespace {

// Adds a line to the run's standard error file: why its sandbox failed.
void say_in(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  write_full(fd, text.data(), text.size());
  close(fd);
}

// A run in a box: once the box is set up (at once when it was), its order
// goes and its time begins, so that neither judge's loop nor the run's
// wall time waits for a box's start.
class InBox : public Running {
 public:
  InBox(std::unique_ptr<Streams> streams, std::unique_ptr<RunCgroup> cgroup, KeptBox& box,
        const RunRequest& request)
      : streams_(std::move(streams)), cgroup_(std::move(cgroup)), box_(box),
        limits_(request.limits), has_user_(request.user.has_value()), caps_(0, request.limits),
        stderr_path_(request.stderr_path) {}
  ~InBox() override { kill_now(); }

  // Sends the run's order to a box that is serving: from then on its time
  // runs. A fault has ended the box.
  Fault order() {
    launch::RunOrder order{};
    order.kind = launch::run_order;
    order.limit_count = resource_limits(limits_, {true, has_user_, false}, order.limits);
    std::vector<int> fds = {streams_->input, streams_->out, streams_->err};
    for (int fd : cgroup_->join()) fds.push_back(fd);
    order.join_count = static_cast<int>(cgroup_->join().size());
    double start = monotonic_seconds();
    if (Fault f = box_.order(order, fds)) return f;
    streams_->close_run_side();
    ordered_ = true;
    start_ = start;
    caps_ = TreeCaps(start, limits_);
    return {};
  }

  void watch(std::vector<int>& fds) const override {
    if (!over_ && !ordered_ && box_.starting()) fds.push_back(box_.pending());
    if (!over_ && ordered_ && box_.serving()) fds.push_back(box_.socket());
    streams_->watch(fds);
  }
  double next_look() const override {
    if (capped_ || over_) return -1;
    if (!ordered_) return box_.starting() ? box_.setup_deadline() : 0;
    return caps_.next_look();
  }
  bool look() override {
    streams_->pump();
    if (over_) return true;
    if (!ordered_) return !goes_on();
    if (!box_.serving() || readable(box_.socket())) {
      end();
      return true;
    }
    double now = monotonic_seconds();
    if (capped_) return false;
    if (std::optional<RunEnd::How> how = caps_.passed(now, *cgroup_)) cap(*how);
    return false;
  }
  void kill_now() override {
    if (over_) return;
    over_ = true;
    // Its end will not be read: the box cannot be told from one that is
    // still running it (or still setting up), and goes too.
    reap_ended(cgroup_->kill_all());
    box_.end();
  }
  RunEnd finish() override { return end_; }
  Fault release() override { return cgroup_->remove(); }

 private:
  // Whether the run goes on while its box sets up, or once its order has
  // gone: the box has said it is set up. Otherwise (the box has gone, or
  // is past its deadline) the run is over: the first run of a box is its
  // probe, and one that does not set up is the sandbox's failure, in its
  // own words.
  bool goes_on() {
    if (box_.starting() && !readable(box_.pending()) &&
        monotonic_seconds() < box_.setup_deadline()) {
      return true;
    }
    std::string message;
    Fault f = box_.ready(message);
    if (!f && box_.serving()) f = order();
    if (!f && ordered_) return true;
    over_ = true;
    if (f) {
      end_ = fault_end(f);
    } else {
      say_in(stderr_path_, message.substr(0, message.find('\n')));
      end_.how = RunEnd::How::setup_failed;
    }
    return false;
  }

  void cap(RunEnd::How how) {
    capped_ = how;
    // The run's init dies with the rest, and the box says so.
    reap_ended(cgroup_->kill_all());
  }
  void end() {
    char kind = 0;
    int value = 0;
    bool said = box_.serving() && box_.read_message(kind, value);
    over_ = true;
    end_.wall_seconds = monotonic_seconds() - start_;
    reap_ended(cgroup_->kill_all());
    streams_->drain();
    end_.cpu_seconds = cgroup_->cpu_seconds();
    // The box's init waits for the run, not judge: where the kernel keeps
    // no peak, no process's figure is at hand to show instead (0).
    end_.peak_kib = static_cast<long>(cgroup_->peak_bytes(0) / 1024);
    end_.memory_exceeded = cgroup_->memory_exceeded();
    end_.output_bytes = streams_->output.bytes();
    streams_->output.close();
    streams_->error.close();
    if (!said || kind == launch::run_failed) {
      end_.how = RunEnd::How::setup_failed;
      say_in(stderr_path_, said ? std::string("judge-launch: cannot make a run's namespaces: ") +
                                      std::strerror(value)
                                : "judge-launch: the kept box ended during a run");
    } else if (kind == launch::cannot_start) {
      end_.how = RunEnd::How::not_started;
      end_.code = value;
    } else {
      classify(end_, value, capped_, -1);
    }
  }

  std::unique_ptr<Streams> streams_;
  std::unique_ptr<RunCgroup> cgroup_;
  KeptBox& box_;
  Limits limits_;
  bool has_user_;
  TreeCaps caps_;  // from the order on
  std::string stderr_path_;
  double start_ = 0;
  std::optional<RunEnd::How> capped_;
  bool ordered_ = false;
  bool over_ = false;
  RunEnd end_;
};

}  // namespace

std::unique_ptr<Running> start_in_box(const RunRequest& request, const Cgroups& cgroups,
                                      KeptBox& box, std::unique_ptr<RunCgroup> ahead) {
  // The box holds the run's own files: its streams come with the order.
  RunRequest run = request;
  run.passed_files.clear();
  auto streams = std::make_unique<Streams>();
  if (Fault f = streams->open(run, true)) return ended(f);
  // The run's cgroup holds its init too: one process more than the
  // solution may have.
  Limits held = request.limits;
  if (held.processes > 0) ++held.processes;
  std::unique_ptr<RunCgroup> cgroup = std::move(ahead);
  if (Fault f = hold_run_cgroup(cgroup, cgroups, held, request.slot)) return ended(f);
  // The streams and the cgroup are made while a box begun early
  // (Pool::warm) sets up; a box that is neither serving nor setting up
  // begins now, and the run's order goes once it is set up.
  if (!box.serving() && !box.starting()) {
    if (Fault f = box.begin(request, cgroups)) return ended(f);
  }
  auto in_box = std::make_unique<InBox>(std::move(streams), std::move(cgroup), box, request);
  if (box.serving()) {
    if (Fault f = in_box->order()) return ended(f);
  }
  return in_box;
}

}  // namespace judge
