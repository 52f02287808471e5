#include "judge/pool.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "judge/run/kept_box.h"
#include "judge/run/reaper.h"
#include "judge/run/spawn.h"

namespace judge {

namespace {

// With SIGPIPE blocked, writing to a closed pipe fails with EPIPE instead of killing judge.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t stop_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : stop_signals) sigaddset(&s, sig);
  return s;
}

// Standard output as a pipe or socket: its reader going away is a stop.
bool output_is_a_pipe() {
  struct stat s;
  return fstat(STDOUT_FILENO, &s) == 0 && (S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode));
}

}  // namespace

bool block_stop_signals() {
  sigset_t s = stop_set();
  return sigprocmask(SIG_BLOCK, &s, nullptr) == 0;
}

Pool::Pool(int jobs, const Cgroups& cgroups, const RunUsers& users, std::string folders)
    : jobs_(jobs > 0 ? jobs : 1), cgroups_(cgroups), users_(users), folders_(std::move(folders)),
      slot_taken_(static_cast<std::size_t>(jobs_)),
      slot_runs_in_box_(static_cast<std::size_t>(jobs_)), boxes_(static_cast<std::size_t>(jobs_)),
      next_cgroups_(static_cast<std::size_t>(jobs_)) {
  if (!block_stop_signals()) {
    error_ = Error("cannot watch for the stop signals", Fault{"sigprocmask", errno});
  }
  sigset_t s = stop_set();
  signal_fd_ = signalfd(-1, &s, SFD_CLOEXEC);
  if (signal_fd_ < 0 && !error_) {
    error_ = Error("cannot watch for the stop signals", Fault{"signalfd", errno});
  }
  become_subreaper();
}

Pool::~Pool() {
  if (!running_.empty()) stop(0);
  ended_.clear();
  if (signal_fd_ >= 0) close(signal_fd_);
}

std::size_t Pool::add(const RunRequest& request, bool urgent) {
  std::size_t id = next_id_++;
  if (urgent) {
    // Of two waiting urgent runs, the later one starts first.
    queue_.emplace_front(id, request);
  } else {
    queue_.emplace_back(id, request);
  }
  return id;
}

std::size_t Pool::add_alone(const RunRequest& request) {
  std::size_t id = next_id_++;
  alone_.emplace_back(id, request);
  return id;
}

std::size_t Pool::free_slot(const RunRequest& request) const {
  // A kept box's run goes where its solution's box is, else where no box
  // is, else to any free slot (whose box then ends).
  std::optional<std::size_t> empty, any;
  for (std::size_t slot = 0; slot < slot_taken_.size(); ++slot) {
    if (slot_taken_[slot]) continue;
    const std::unique_ptr<KeptBox>& box = boxes_[slot];
    if (request.kept_box && box && box->owner() == *request.kept_box) return slot;
    if (!box && !empty) empty = slot;
    if (!any) any = slot;
  }
  // A contestant's run where another solution's box is would end that box.
  return request.contestant && empty ? *empty : *any;
}

void Pool::clear_ended(std::optional<std::size_t> slot) {
  std::erase_if(ended_, [&](const auto& e) {
    if (slot && e.first != *slot) return false;
    Fault f = e.second->release();
    if (f && !error_) error_ = Error("cannot remove an ended run's cgroup", f);
    return true;
  });
}

void Pool::start_in_slot(std::size_t id, RunRequest request) {
  std::size_t slot = free_slot(request);
  // A contestant's run takes its slot's user, working folder and box,
  // which the slot's last run must have given up whole.
  if (request.contestant) clear_ended(slot);
  slot_taken_[slot] = true;
  slot_of_[id] = slot;
  request.slot = slot;
  if (request.contestant) {
    request.user = users_.of(slot);
    if (!request.sandboxed) request.working_folder = folders_ + "/slot-" + std::to_string(slot);
  }
  // A box runs one solution's runs only, and no other contestant's code
  // runs as its user beside it.
  std::unique_ptr<KeptBox>& box = boxes_[slot];
  if (request.contestant && box && (!request.kept_box || box->owner() != *request.kept_box)) {
    box.reset();
  }
  std::unique_ptr<RunCgroup> ahead;
  if (!request.trusted) ahead = std::move(next_cgroups_[slot]);
  if (request.kept_box && cgroups_.on()) {
    if (!box) box = std::make_unique<KeptBox>(*request.kept_box);
    slot_runs_in_box_[slot] = true;
    running_[id] = start_in_box(request, cgroups_, *box, std::move(ahead));
  } else {
    running_[id] = start(request, cgroups_, std::move(ahead));
  }
  // The cgroup of the slot's next run in one, made while this one runs
  // where such a run may still come; one that cannot be made now is made,
  // or its failure said, at that run's start.
  if (!request.trusted && cgroups_.on() && (!all_queued_ || cgroup_run_queued())) {
    auto next = std::make_unique<RunCgroup>();
    if (!next->make_own(cgroups_, slot)) next_cgroups_[slot] = std::move(next);
  }
}

bool Pool::cgroup_run_queued() const {
  for (const auto* queue : {&queue_, &alone_}) {
    for (const auto& [id, request] : *queue) {
      if (!request.trusted) return true;
    }
  }
  return false;
}

void Pool::warm(RunRequest request) {
  if (!request.kept_box || !cgroups_.on() || stop_signal_ || error_) return;
  if (static_cast<int>(running_.size()) >= jobs_) return;  // no free slot
  std::size_t slot = free_slot(request);
  std::unique_ptr<KeptBox>& box = boxes_[slot];
  if (box) return;
  request.slot = slot;
  request.user = users_.of(slot);
  box = std::make_unique<KeptBox>(*request.kept_box);
  if (box->begin(request, cgroups_)) box.reset();
}

void Pool::let_idle_boxes_go() {
  for (std::size_t slot = 0; slot < boxes_.size(); ++slot) {
    std::unique_ptr<KeptBox>& box = boxes_[slot];
    if (!box || slot_runs_in_box_[slot]) continue;
    if (!box->serving()) {
      if (box->gone()) box.reset();
      continue;
    }
    bool wanted = false;
    for (const auto* queue : {&queue_, &alone_}) {
      for (const auto& [id, request] : *queue) {
        wanted = wanted || (request.kept_box && *request.kept_box == box->owner());
      }
    }
    if (!wanted) box->let_go();
  }
}

void Pool::let_boxes_go() {
  for (std::size_t slot = 0; slot < boxes_.size(); ++slot) {
    if (boxes_[slot] && !slot_runs_in_box_[slot]) boxes_[slot]->let_go();
  }
}

void Pool::start_queued() {
  while (!running_alone_ && static_cast<int>(running_.size()) < jobs_ && !queue_.empty()) {
    auto [id, request] = std::move(queue_.front());
    queue_.pop_front();
    start_in_slot(id, std::move(request));
  }
  if (!running_alone_ && running_.empty() && queue_.empty() && !alone_.empty()) {
    auto [id, request] = std::move(alone_.front());
    alone_.pop_front();
    start_in_slot(id, std::move(request));
    running_alone_ = id;
  }
  // Before any box goes: an ended run of a box is let go first.
  clear_ended(std::nullopt);
  if (all_queued_) let_idle_boxes_go();
}

bool Pool::next(std::size_t& id, RunEnd& end) {
  if (stop_signal_ || error_) return false;
  start_queued();
  if (running_.empty()) return false;
  bool watch_output = output_is_a_pipe();
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;  // the run of each descriptor after the first ones
    fds.push_back({signal_fd_, POLLIN, 0});
    // A pipe's writing end reports POLLERR once its reader is gone.
    if (watch_output) fds.push_back({STDOUT_FILENO, 0, 0});
    std::size_t first_run = fds.size();
    double first_look = -1;
    for (auto& [run_id, r] : running_) {
      std::vector<int> watched;
      r->watch(watched);
      for (int fd : watched) {
        fds.push_back({fd, POLLIN, 0});
        owner.push_back(run_id);
      }
      double at = r->next_look();
      if (at >= 0 && (first_look < 0 || at < first_look)) first_look = at;
    }
    int timeout = -1;
    if (first_look >= 0) {
      double left = first_look - monotonic_seconds();
      timeout = left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
    }
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error_ = Error("cannot wait for the runs", Fault{"poll", errno});
      stop(0);
      return false;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signal_fd_, &info, sizeof info) == sizeof info) {
        stop(static_cast<int>(info.ssi_signo));
        return false;
      }
    }
    if (watch_output && (fds[1].revents & (POLLERR | POLLHUP))) {
      stop(SIGPIPE);
      return false;
    }
    // The runs that need a look: a descriptor of theirs is ready, or their
    // time has come.
    std::vector<std::size_t> due;
    for (std::size_t i = first_run; i < fds.size(); ++i) {
      if (fds[i].revents != 0) due.push_back(owner[i - first_run]);
    }
    double now = monotonic_seconds();
    for (auto& [run_id, r] : running_) {
      double at = r->next_look();
      if (at >= 0 && at <= now) due.push_back(run_id);
    }
    for (std::size_t run_id : due) {
      auto r = running_.find(run_id);
      if (r == running_.end() || !r->second->look()) continue;
      id = run_id;
      end = r->second->finish();
      ended_.emplace_back(slot_of_[run_id], std::move(r->second));
      running_.erase(r);
      slot_taken_[slot_of_[run_id]] = false;
      slot_runs_in_box_[slot_of_[run_id]] = false;
      slot_of_.erase(run_id);
      if (running_alone_ == run_id) running_alone_.reset();
      return true;
    }
  }
}

void Pool::stop(int signal) {
  stop_signal_ = signal;
  queue_.clear();
  alone_.clear();
  // What a killed keeper ran comes to judge, and end_all_children() ends
  // it.
  for (auto& [id, r] : running_) r->kill_now();
  running_.clear();
  ended_.clear();
  for (std::unique_ptr<RunCgroup>& cgroup : next_cgroups_) cgroup.reset();
  for (std::unique_ptr<KeptBox>& box : boxes_) box.reset();
  slot_of_.clear();
  slot_taken_.assign(slot_taken_.size(), false);
  slot_runs_in_box_.assign(slot_runs_in_box_.size(), false);
  end_all_children();
}

void Pool::die_by_stop_signal() const {
  int sig = stop_signal_ ? stop_signal_ : SIGTERM;
  std::signal(sig, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  // The signal has been blocked since the constructor; without this, raise() would leave it
  // pending.
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace judge
