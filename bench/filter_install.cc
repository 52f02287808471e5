// Times what a run's own system-call filter costs it and prints the mean
// seconds per run, of judge's filter and of a one-instruction one:
//
//   bench_filter_install RUNS
//
// Each run a fresh process, as each unsandboxed run and each kept box's
// run is, installs the filter (seccomp(), which compiles it and runs it
// for every call number of each ABI) and exits; the time is the install's
// alone, taken in the process. The filter is judge's as built
// (judge/sandbox/syscall_filter.h).
#include <cstdio>
#include <cstdlib>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "judge/sandbox/syscall_filter.h"

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The mean seconds of `runs` installs of `program`, or a negative figure
// when one fails.
double mean_install(const sock_fprog& program, long runs) {
  double total = 0;
  for (long i = 0; i < runs; ++i) {
    int took[2];
    if (pipe(took) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      double start = now();
      bool ok = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
      double seconds = ok ? now() - start : -1;
      _exit(write(took[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
    }
    close(took[1]);
    double seconds = -1;
    if (pid < 0 || read(took[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(took[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (seconds < 0) return -1;
    total += seconds;
  }
  return total / static_cast<double>(runs);
}

}  // namespace

int main(int argc, char** argv) {
  long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: bench_filter_install RUNS\n");
    return 2;
  }
  // As a run's process installs it: without the right to gain privileges.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::perror("bench_filter_install: prctl");
    return 1;
  }
  sock_fprog judges{static_cast<unsigned short>(judge::built_syscall_filter.length),
                    const_cast<sock_filter*>(judge::built_syscall_filter.code)};
  sock_filter allow_all = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  sock_fprog smallest{1, &allow_all};
  double judge_seconds = mean_install(judges, runs);
  double smallest_seconds = mean_install(smallest, runs);
  if (judge_seconds < 0 || smallest_seconds < 0) {
    std::fprintf(stderr, "bench_filter_install: cannot install a filter\n");
    return 1;
  }
  std::printf("%zu %.9f %.9f\n", judge::built_syscall_filter.length, judge_seconds,
              smallest_seconds);
  return 0;
}
