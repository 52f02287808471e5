// Times judge's own code for one run's cgroups and prints the mean seconds
// per run:
//
//   bench_cgroup_run RUNS
//
// Each run, one after another in one job slot as judge's pool runs them:
// RunCgroup::make (the run's memory cgroup made, the slot's kept ones
// found clean, the limits written, the cgroup.procs files opened), this
// process joined through them as a run's first process joins, the counters
// a run's end reads read, this process moved back (where a run's process
// would exit instead), and RunCgroup::remove (emptied, the run's own
// removed). Exit status 3 with a line on
// standard error when cgroups cannot be had here; only cgroup v1 is timed,
// where judge cannot move itself back otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "judge/run/cgroup.h"
#include "judge/run/descriptors.h"
#include "judge/run/limits.h"

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_cgroup_run RUNS\n");
    return 2;
  }
  long runs = std::strtol(argv[1], nullptr, 10);
  judge::Cgroups cgroups;
  if (judge::Error e = cgroups.open({argv[0]})) {
    std::fprintf(stderr, "no cgroups: %s\n", e.message().c_str());
    return 3;
  }
  if (cgroups.version() != judge::Cgroups::Version::v1) {
    std::fprintf(stderr, "not cgroup v1\n");
    return 3;
  }
  // Where this process goes back to: the cgroups judge.PID was made in.
  std::vector<int> back;
  for (const std::string& f : cgroups.folders()) {
    std::string procs = f.substr(0, f.rfind('/')) + "/cgroup.procs";
    back.push_back(open(procs.c_str(), O_WRONLY | O_CLOEXEC));
  }
  judge::Limits limits;
  limits.memory_bytes = 256u << 20;
  limits.processes = 64;
  volatile double sink = 0;
  double start = now();
  for (long i = 0; i < runs; ++i) {
    judge::RunCgroup run;
    if (run.make(cgroups, limits, 0)) return 1;
    for (int fd : run.join()) {
      if (!judge::write_full(fd, "0", 1)) return 1;
    }
    sink = sink + run.cpu_seconds() + static_cast<double>(run.peak_bytes(0)) +
           (run.memory_exceeded() ? 1 : 0);
    for (int fd : back) {
      if (!judge::write_full(fd, "0", 1)) return 1;
    }
    if (run.remove()) return 1;
  }
  std::printf("%.9f\n", (now() - start) / static_cast<double>(runs));
  for (int fd : back) close(fd);
  return 0;
}
