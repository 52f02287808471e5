// The users that contestants' programs run as: one unprivileged user and
// group id for each job slot, as a contest sandbox gives each box a user
// id of its own, so that no run can signal, trace or read another (its
// descriptors, its memory), nor take from another a count that the kernel
// keeps per user (processes, inotify instances, pipe buffers, message
// queue bytes). The ids come from a range, by default 2000000000 to
// 2000000999, clear of the ids that Debian, systemd and container tools
// give out; judge takes only ids that it finds unused: no entry in
// /etc/passwd or /etc/group, no process with it as a user or group id,
// and not claimed by another judge at the same time. A claim is an
// abstract socket named for the id, bound while judge runs and gone with
// it however it ends. Only root can run a program as another user: an
// ordinary user's judge runs every program as itself and claims none.
#ifndef JUDGE_RUN_USERS_H
#define JUDGE_RUN_USERS_H

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "judge/run/descriptors.h"
#include "judge/run/error.h"

namespace judge {

// User (and group) ids, from `first` to `last`.
struct IdRange {
  unsigned first = 2000000000;
  unsigned last = 2000000999;
};

class RunUsers {
 public:
  RunUsers() = default;
  ~RunUsers();  // waits for a claim still being made
  RunUsers(const RunUsers&) = delete;
  RunUsers& operator=(const RunUsers&) = delete;

  // Starts claiming an id for each of `slots` job slots from `range`, when
  // judge is root (otherwise it claims none), on a thread of its own: the
  // look at every process costs the kernel milliseconds, which go by beside
  // judge's other steps before anything runs as a run user (the task file,
  // the cgroups, the tests checked and answered by the jury's programs).
  void start_claim(const IdRange& range, std::size_t slots);

  // Waits for the claim. A failure says how many were found in use in the
  // range, and how to move it. No run may be given a user before this has
  // returned no failure.
  Error claimed();

  // The user and group id of job slot `slot`; none when judge is not root.
  std::optional<unsigned> of(std::size_t slot) const;

 private:
  Error claim(const IdRange& range, std::size_t slots);

  std::thread claiming_;
  Error error_;
  bool claimed_ = false;
  bool root_ = false;
  std::vector<unsigned> ids_;
  std::vector<Descriptor> claims_;
};

}  // namespace judge

#endif
