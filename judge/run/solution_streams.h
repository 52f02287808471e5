// A solution's streams: its standard input a sealed copy of the test in
// memory, its output and error pipes that judge empties into the files the
// request names (judge/run/pump.h), the files it is passed, and the plan that
// starts it on them; unsandboxed, its working folder and environment. No
// descriptor of it names a jury file.
#ifndef JUDGE_SOLUTION_STREAMS_H
#define JUDGE_SOLUTION_STREAMS_H

#include <vector>

#include "judge/run/descriptors.h"
#include "judge/run/fault.h"
#include "judge/run/pump.h"
#include "judge/run/run.h"
#include "judge/run/spawn.h"
#include "judge/run/working_folder.h"

namespace judge {

// Opens `files` read-only, each above every descriptor they go to
// (launch::first_passed_fd, ...), so that no dup2 in the child overwrites
// one still to be moved.
Fault open_passed(const std::vector<std::string>& files, std::vector<int>& passed);

// What every solution's run has: its input copy, its output and error
// pumps, its passed files, and the plan that starts it on them.
struct Streams {
  Streams() = default;
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  int input = -1, out = -1, err = -1, launch = -1, launch_read = -1, program_out = -1;
  int program_fd = -1;
  std::vector<int> passed;
  Pump output, error;
  std::vector<char*> args;
  WorkingFolder folder;
  std::string program;
  std::vector<std::string> environment;
  std::vector<char*> env;
  SpawnPlan plan;

  // Opens all of them; `in_cgroup`: a cgroup will hold the run.
  Fault open(const RunRequest& request, bool in_cgroup);
  // The run's ends of its streams, once it holds them.
  void close_run_side() {
    close_all({&input, &out, &err, &launch, &program_out, &program_fd});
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

}  // namespace judge

#endif
