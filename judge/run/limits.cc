#include "judge/run/limits.h"

#include <algorithm>
#include <cmath>

#include <sys/resource.h>

namespace judge {

Limits solution_limits(double cpu_seconds, double memory_mib, double output_mib,
                       int processes) {
  Limits l;
  l.processes = processes;
  l.cpu_seconds = cpu_seconds;
  l.wall_seconds = 2 * cpu_seconds + 1;
  l.memory_bytes = static_cast<std::uint64_t>(memory_mib * mib);
  l.output_bytes = static_cast<std::uint64_t>(output_mib * mib);
  return l;
}

Limits tool_limits() { return solution_limits(10, 0, 64); }

namespace {

constexpr std::uint64_t most_stack = 64 * mib;
constexpr std::uint64_t stacks_room = 8;  // threads whose stacks fit in the address space

std::uint64_t stack_size(const Limits& l) { return std::min(l.memory_bytes, most_stack); }

// Each process's address space cap, above the memory limit.
std::uint64_t address_space_cap(const Limits& l) {
  return l.memory_bytes + std::max(l.memory_bytes / 4, 64 * mib) + stacks_room * stack_size(l);
}

}  // namespace

bool hold_to(const Limits& l, bool memory_in_cgroup) {
  auto set = [](int resource, rlim_t soft, rlim_t hard) {
    rlimit r{soft, hard};
    return setrlimit(resource, &r) == 0;
  };
  rlim_t cpu = static_cast<rlim_t>(std::floor(l.cpu_seconds)) + 1;
  rlim_t address_space = static_cast<rlim_t>(address_space_cap(l));
  rlim_t stack = static_cast<rlim_t>(stack_size(l));
  rlim_t file = static_cast<rlim_t>(l.output_bytes + 1);
  bool memory = l.memory_bytes == 0 ||
                ((memory_in_cgroup || set(RLIMIT_AS, address_space, address_space)) &&
                 set(RLIMIT_STACK, stack, stack));
  return memory && set(RLIMIT_CPU, cpu, cpu + 1) && set(RLIMIT_FSIZE, file, file) &&
         set(RLIMIT_CORE, 0, 0);
}

}  // namespace judge
