// A run's limits and how a process is held to them. The kernel enforces
// them on every process of the run through resource limits, so nothing has
// to watch the run while it goes:
// - CPU time: RLIMIT_CPU at the limit rounded up to whole seconds (SIGXCPU,
//   and SIGKILL a second later); the run's measured CPU time decides.
// - wall time: a cap above the CPU limit, for runs that sleep or block.
// - memory: where a cgroup holds it, the cgroup alone, and the stack may
//   be as large as the memory limit, as on contest systems; otherwise the
//   address space is capped a quarter (at least 64 MiB) above the limit, so
//   a run can pass the limit, and be seen to, but the machine never holds
//   much more for it, and the stack is at most 64 MiB, so that eight
//   threads' stacks fit in the cap; the run's peak resident memory decides.
// - processes: where no cgroup holds them, RLIMIT_NPROC, for a run that is
//   a user of its own (judge as root): it counts that user's processes,
//   which are the run's alone.
// - output: RLIMIT_FSIZE one byte above the limit, so a file can pass the
//   limit by one byte and no more.
#ifndef JUDGE_LIMITS_H
#define JUDGE_LIMITS_H

#include <cstdint>

#include "judge/run/launch_protocol.h"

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

// The limits of a step that reads a contestant's source (a compiler, a
// syntax check), as contest systems set them for compiling: 30 s of CPU
// time, 1 GiB of memory, 64 processes, 64 MiB for each file it writes
// (the program among them).
Limits compile_limits();

// What holds a run besides its resource limits.
struct Holders {
  bool cgroup = false;    // a cgroup holds its memory and its processes
  bool own_user = false;  // it is a user of its own
  // Its launcher caps the size of the files it writes, in the sandbox
  // (judge/sandbox/launch.cc): the copies of its own files that bubblewrap
  // makes for it are as large as they are.
  bool launcher_caps_files = false;
};

// The resource limits of a run, as setrlimit takes them; returns how many
// of `out` it filled. With a cgroup, no address-space cap and a stack as
// large as the memory limit.
int resource_limits(const Limits& limits, const Holders& holders,
                    launch::ResourceLimit (&out)[launch::most_resource_limits]);

// Sets the resource limits in a child between fork and exec; uses only
// async-signal-safe calls. With a cgroup, no address-space cap and a stack
// as large as the memory limit. Returns false when one cannot be set.
bool hold_to(const Limits& limits, const Holders& holders);

// The size limit of each file a run writes: one byte above its output
// limit, so that the output can be seen to pass it.
std::uint64_t file_size_limit(const Limits& limits);

}  // namespace judge

#endif
