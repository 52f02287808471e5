/*
 * Spaces out the reads of a cgroup's CPU time: each look is put off until the CPU time left could
 * be used up with every CPU busy. With 2 seconds allowed and 4 CPUs, the first falls 0.5 seconds
 * after the start.
 */
#include "judge/run/tree_caps.h"

#include <algorithm>

#include "judge/run/spawn.h"

namespace judge {

namespace {

// The shortest wait between two looks at a cgroup's CPU time.
constexpr double shortest_cpu_look = 0.01;

int cpus() {
  static int n = usable_cpus();
  return n;
}

}  // namespace

TreeCaps::TreeCaps(double start, const Limits& limits)
    : cpu_limit_(limits.cpu_seconds),
      deadline_(start + limits.wall_seconds),
      cpu_look_(start + std::max(cpu_limit_ / cpus(), shortest_cpu_look)) {}

double TreeCaps::next_look() const { return std::min(deadline_, cpu_look_); }

std::optional<RunEnd::How> TreeCaps::passed(double now, const RunCgroup& cgroup) {
  if (now >= deadline_) return RunEnd::How::wall_cap;
  if (now < cpu_look_) return std::nullopt;
  double used = cgroup.cpu_seconds();
  if (used > cpu_limit_) return RunEnd::How::cpu_cap;
  // With 1.2 of 2 seconds used on 4 CPUs, the next look is 0.2 seconds away.
  cpu_look_ = now + std::max((cpu_limit_ - used) / cpus(), shortest_cpu_look);
  return std::nullopt;
}

}  // namespace judge
