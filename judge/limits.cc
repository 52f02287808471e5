/*
 * Turns plain figures into Limits and puts them on the calling process by setrlimit, which the
 * programs it executes inherit.
 */
#include "judge/limits.h"

#include <algorithm>
#include <cmath>

#include <sys/resource.h>

namespace judge {

Limits solution_limits(double cpu_seconds, double memory_mib, double output_mib) {
  Limits l;
  l.cpu_seconds = cpu_seconds;
  l.wall_seconds = 2 * cpu_seconds + 1;
  l.memory_bytes = static_cast<std::uint64_t>(memory_mib * mib);
  l.output_bytes = static_cast<std::uint64_t>(output_mib * mib);
  return l;
}

// Zero memory means no memory limit; the wall time comes to 21 seconds.
Limits tool_limits() { return solution_limits(10, 0, 64); }

namespace {

// Each process's address space cap, above the memory limit.
std::uint64_t address_space_cap(const Limits& l) {
  // Up to 256 MiB the extra is 64 MiB; 1024 MiB gets 256.
  return l.memory_bytes + std::max(l.memory_bytes / 4, 64 * mib);
}

}  // namespace

bool hold_to(const Limits& l) {
  auto set = [](int resource, rlim_t soft, rlim_t hard) {
    rlimit r{soft, hard};
    return setrlimit(resource, &r) == 0;
  };
  // setrlimit takes whole seconds: 1.5 becomes 2, with SIGXCPU at 2 and SIGKILL at 3.
  rlim_t cpu = static_cast<rlim_t>(std::ceil(l.cpu_seconds));
  rlim_t address_space = static_cast<rlim_t>(address_space_cap(l));
  // One byte more, so that a file can show it went past the limit.
  rlim_t file = static_cast<rlim_t>(l.output_bytes + 1);
  bool memory = l.memory_bytes == 0 ||
                (set(RLIMIT_AS, address_space, address_space) &&
                 set(RLIMIT_STACK, static_cast<rlim_t>(l.memory_bytes),
                     static_cast<rlim_t>(l.memory_bytes)));
  return memory && set(RLIMIT_CPU, cpu, cpu + 1) && set(RLIMIT_FSIZE, file, file) &&
         set(RLIMIT_CORE, 0, 0);
}

}  // namespace judge
