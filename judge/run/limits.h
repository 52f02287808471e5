// A run's limits and how a process is held to them. The kernel enforces
// them on every process of the run through resource limits, so nothing has
// to watch the run while it goes:
// - CPU time: RLIMIT_CPU at the limit rounded up to whole seconds (SIGXCPU,
//   and SIGKILL a second later); the run's measured CPU time decides.
// - wall time: a cap above the CPU limit, for runs that sleep or block.
// - memory: the address space is capped a quarter (at least 64 MiB) above
//   the limit, so a run can pass the limit, and be seen to, but the machine
//   never holds much more for it; the run's peak resident memory decides.
// - output: RLIMIT_FSIZE one byte above the limit, so a file can pass the
//   limit by one byte and no more.
#ifndef JUDGE_LIMITS_H
#define JUDGE_LIMITS_H

#include <cstdint>

namespace judge {

struct Limits {
  double cpu_seconds = 0;
  double wall_seconds = 0;
  std::uint64_t memory_bytes = 0;  // 0: no memory limit
  std::uint64_t output_bytes = 0;
  int processes = 0;  // processes and threads of the run together; 0: no limit
};

constexpr std::uint64_t mib = 1024 * 1024;

// Limits for a solution: the wall cap is twice the CPU limit plus a second.
Limits solution_limits(double cpu_seconds, double memory_mib, double output_mib,
                       int processes = 0);

// Generous limits for the jury's own programs (validator, kelmo, checker),
// with no memory limit: they are trusted, and a sanitizer build of them
// needs an address space far beyond any limit.
Limits tool_limits();

// Sets the resource limits in a child between fork and exec; uses only
// async-signal-safe calls. `memory_in_cgroup`: a cgroup holds the memory,
// so no address-space cap. Returns false when one cannot be set.
bool hold_to(const Limits& limits, bool memory_in_cgroup);

}  // namespace judge

#endif
