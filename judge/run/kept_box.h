// A box kept for one solution's runs in one job slot: the sandbox's
// serving command (judge-launch --serve, judge/sandbox/box_service.h)
// started once, as the slot's user, that makes each run afresh in
// namespaces of its own, so that a run pays for an exec and a few
// namespaces, not for a whole sandbox's set-up. judge talks to it on a
// socket (judge/run/launch_protocol.h): an order per run, with the run's
// streams and cgroup descriptors, and one message back when nothing of the
// run is left. The box runs one solution's runs and no other's; it ends
// when its slot goes to another solution, when the pool ends, and on any
// fault, and never outlives judge (it dies with judge's death: bubblewrap
// is the first process of a PID namespace of its own, where judge may
// make one, so that all below it dies with it). Where judge has cgroups
// the box starts in a cgroup of its own too: its end kills what is left
// there, and what a judge killed outright leaves is found as a run's
// leftovers are.
#ifndef JUDGE_KEPT_BOX_H
#define JUDGE_KEPT_BOX_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "judge/run/cgroup.h"
#include "judge/run/fault.h"
#include "judge/run/launch_protocol.h"

namespace judge {

struct RunRequest;

class KeptBox {
 public:
  // A box for the runs of `owner` (RunRequest::kept_box).
  explicit KeptBox(std::string owner) : owner_(std::move(owner)) {}
  ~KeptBox() { end(); }
  KeptBox(const KeptBox&) = delete;
  KeptBox& operator=(const KeptBox&) = delete;

  // The box's start, in two halves, so that judge goes on while bubblewrap
  // sets it up: begin() starts it from `request` (its argv, passed files
  // and user), in a cgroup of its own in `cgroups`; ready() takes its word
  // that it is set up, waiting for it until setup_deadline() at most. A
  // fault is judge's own; a box that does not set up leaves serving()
  // false and `message` what the sandbox said on its standard error.
  // Between the two starting() is true, and pending() becomes readable
  // when the word has come (or the box has gone). A box that has begun and
  // is ended before it is ready goes with all it started.
  Fault begin(const RunRequest& request, const Cgroups& cgroups);
  Fault ready(std::string& message);
  bool starting() const { return pending_ >= 0; }
  int pending() const { return pending_; }
  double setup_deadline() const { return setup_deadline_; }

  bool serving() const { return socket_ >= 0; }
  const std::string& owner() const { return owner_; }

  // Sends an order with its descriptors: the streams, then the joins.
  Fault order(const launch::RunOrder& order, const std::vector<int>& fds);

  // Readable when the run's message has come, or the box has gone.
  int socket() const { return socket_; }

  // The run's message; false when the box has gone without one, and then
  // it is ended.
  bool read_message(char& kind, int& value);

  // Ends the box and everything in it.
  void end();

  // Lets an idle box end by itself (its socket closed, as end() begins),
  // while judge goes on: gone() says when it has, and end() waits for
  // what is left of it.
  void let_go();

  // Whether the box has gone: never started, or ended (and now reaped).
  bool gone();

 private:
  std::string owner_;
  RunCgroup cgroup_;  // the box's own, off without cgroups
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int socket_ = -1;
  // Between begin() and ready(): the socket, and the box's standard error.
  int pending_ = -1;
  int said_ = -1;
  double setup_deadline_ = 0;  // monotonic seconds
};

}  // namespace judge

#endif
