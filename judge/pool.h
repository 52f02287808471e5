// Up to N contained runs at once, each in a job slot of its own while it
// runs: a contestant's program runs as its slot's user
// (judge/run/run_users.h), unsandboxed in its slot's working folder. The
// pool owns every process judge starts: it takes SIGINT, SIGTERM, SIGHUP and
// SIGPIPE (and a standard output pipe whose reader has gone) as a request
// to stop, and then ends every run and every process they left before
// handing control back.
#ifndef JUDGE_POOL_H
#define JUDGE_POOL_H

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "judge/run/cgroup.h"
#include "judge/run/error.h"
#include "judge/run/kept_box.h"
#include "judge/run/run.h"
#include "judge/run/run_users.h"

namespace judge {

// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE) in the calling
// thread: one that comes before the pool watches them waits for it, rather
// than ending judge by its default action with what it has made (the work
// folder, its cgroups) left behind. False, with errno, when they cannot be.
bool block_stop_signals();

class Pool {
 public:
  // Blocks the stop signals (they are read through a signalfd from then
  // on) and makes judge the subreaper of all it starts. Solutions run in
  // `cgroups` where they are on, as `users` (one for each of the `jobs`
  // slots); slot N's working folder is FOLDERS/slot-N. When the signals
  // cannot be watched, the pool runs nothing and error() says why.
  Pool(int jobs, const Cgroups& cgroups, const RunUsers& users, std::string folders);
  ~Pool();  // ends whatever still runs
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues a run and returns its id; `urgent` runs start before the queue.
  std::size_t add(const RunRequest& request, bool urgent = false);

  // Queues a run that starts once nothing else runs or waits, and runs with
  // nothing beside it: a measurement that parallel runs would disturb.
  std::size_t add_alone(const RunRequest& request);

  int jobs() const { return jobs_; }

  // Begins the kept box of `request`'s solution in a free job slot, where
  // its runs will surely be in one (judge/run/kept_box.h), while judge goes
  // on with other steps: its first run then waits only for what is left of
  // the box's start. It is the box's start as that run would make it: as
  // its slot's user (so only once the run users are claimed), with the
  // same sandbox; that run is still its probe, a box that does not set up
  // its sandbox's failure. A box that cannot be begun is left to that run
  // to start.
  void warm(RunRequest request);

  // Says that every run has been queued, but runs again alone: from then
  // on a kept box ends as soon as it runs nothing and no queued run is its
  // solution's, beside the runs that go on (the checker of its last run, in
  // its slot or another), rather than when the pool ends. A run again
  // alone whose box has gone gets a new one (start_in_box).
  void all_queued() { all_queued_ = true; }

  // Lets every idle kept box end by itself, while judge goes on; the
  // pool's end waits for what is left of them.
  void let_boxes_go();

  // Waits for the next run to end. Returns false when nothing is queued or
  // running, when a stop was asked for, or when the runs cannot be waited
  // for: then everything has been ended, and stop_signal() says which
  // signal asked, or error() what failed.
  bool next(std::size_t& id, RunEnd& end);
  const Error& error() const { return error_; }

  // Ends everything, as on a stop signal.
  void stop(int signal);
  int stop_signal() const { return stop_signal_; }

  // Dies by the stop signal, with its default action, so that the caller
  // of judge sees the usual status (130 after Ctrl-C).
  [[noreturn]] void die_by_stop_signal() const;

 private:
  void start_queued();
  // Lets the boxes go that no queued run needs, once all are queued, and
  // reaps those that have gone.
  void let_idle_boxes_go();
  // Starts a run in a free slot.
  void start_in_slot(std::size_t id, RunRequest request);
  std::size_t free_slot(const RunRequest& request) const;
  // Whether a run still queued (or to run again alone) is one that a
  // cgroup holds: any but a jury program's.
  bool cgroup_run_queued() const;

  int jobs_;
  const Cgroups& cgroups_;
  const RunUsers& users_;
  std::string folders_;
  std::vector<bool> slot_taken_;
  std::vector<bool> slot_runs_in_box_;  // by slot: its run is in the slot's kept box
  std::map<std::size_t, std::size_t> slot_of_;  // a running run's id: its slot
  // Each slot's kept box, if any; destroyed after the runs, which use them.
  std::vector<std::unique_ptr<KeptBox>> boxes_;
  int signal_fd_ = -1;
  int stop_signal_ = 0;
  Error error_;
  std::size_t next_id_ = 0;
  std::deque<std::pair<std::size_t, RunRequest>> queue_, alone_;
  std::optional<std::size_t> running_alone_;
  bool all_queued_ = false;
  std::map<std::size_t, std::unique_ptr<Running>> running_;
  // Runs that have ended and been reported, with their slots: what is left
  // of them (their cgroup, working folder, descriptors) goes once the runs
  // that could start have started, so that judge removes it while they run,
  // and always before a contestant's run starts in its slot.
  std::vector<std::pair<std::size_t, std::unique_ptr<Running>>> ended_;
  void clear_ended(std::optional<std::size_t> slot);
  // By slot: the cgroup that its next run held in one takes, made while
  // the slot's last such run ran, so that neither a run's cgroup's making
  // nor its removal (ended_) comes between two runs.
  std::vector<std::unique_ptr<RunCgroup>> next_cgroups_;
};

}  // namespace judge

#endif
