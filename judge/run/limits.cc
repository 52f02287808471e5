/*
 * Turns a run's allowances, given in seconds and MiB, into setrlimit entries. The preset limits go
 * through one conversion, resource_limits() then picks the entries by what else holds the run, and
 * hold_to() applies that same list to the calling process.
 */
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

// Memory 0 makes resource_limits() leave out both the address-space and the stack entry; the wall
// cap comes to 21 s.
Limits tool_limits() { return solution_limits(10, 0, 64); }

Limits compile_limits() {
  constexpr double cpu_seconds = 30, memory_mib = 1024, written_mib = 64;
  constexpr int processes = 64;
  return solution_limits(cpu_seconds, memory_mib, written_mib, processes);
}

namespace {

// The stack where an address-space cap holds the memory.
constexpr std::uint64_t most_stack = 64 * mib;
constexpr std::uint64_t stacks_room = 8;  // threads whose stacks fit in the address space

std::uint64_t capped_stack_size(const Limits& l) { return std::min(l.memory_bytes, most_stack); }

// Each process's address space cap, above the memory limit.
std::uint64_t address_space_cap(const Limits& l) {
  // At 1024 MiB the margin is a quarter: 1024 + 256 + 8 * 64 = 1792 MiB. At 100 MiB the 64 MiB
  // floor wins: 100 + 64 + 512 = 676 MiB.
  return l.memory_bytes + std::max(l.memory_bytes / 4, 64 * mib) +
         stacks_room * capped_stack_size(l);
}

}  // namespace

std::uint64_t file_size_limit(const Limits& l) { return l.output_bytes + 1; }

int resource_limits(const Limits& l, const Holders& h,
                    launch::ResourceLimit (&out)[launch::most_resource_limits]) {
  int count = 0;
  // Nothing checks the bound here: at most six entries are added, and `out` has room for eight.
  auto add = [&](int resource, rlim_t soft, rlim_t hard) {
    out[count++] = {resource, soft, hard};
  };
  // Strictly above the limit, even a whole one: 2.5 s and 2 s both give 3, with the hard limit at
  // 4.
  rlim_t cpu = static_cast<rlim_t>(std::floor(l.cpu_seconds)) + 1;
  rlim_t address_space = static_cast<rlim_t>(address_space_cap(l));
  rlim_t stack = static_cast<rlim_t>(h.cgroup ? l.memory_bytes : capped_stack_size(l));
  rlim_t file = static_cast<rlim_t>(file_size_limit(l));
  rlim_t processes = static_cast<rlim_t>(l.processes);
  if (l.memory_bytes != 0) {
    if (!h.cgroup) add(RLIMIT_AS, address_space, address_space);
    add(RLIMIT_STACK, stack, stack);
  }
  if (!h.cgroup && h.own_user && l.processes != 0) add(RLIMIT_NPROC, processes, processes);
  if (!h.launcher_caps_files) add(RLIMIT_FSIZE, file, file);
  add(RLIMIT_CPU, cpu, cpu + 1);
  add(RLIMIT_CORE, 0, 0);
  return count;
}

// Stops at the first failure; limits already set stay in force.
bool hold_to(const Limits& l, const Holders& h) {
  launch::ResourceLimit limits[launch::most_resource_limits];
  int count = resource_limits(l, h, limits);
  for (int i = 0; i < count; ++i) {
    rlimit r{static_cast<rlim_t>(limits[i].soft), static_cast<rlim_t>(limits[i].hard)};
    if (setrlimit(limits[i].resource, &r) != 0) return false;
  }
  return true;
}

}  // namespace judge
