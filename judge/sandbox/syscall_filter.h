// The system calls a sandboxed solution may not make, as the seccomp
// program bubblewrap installs (--seccomp FD) just before it starts the
// launcher, so that the launcher and everything it starts are under it.
// Denied, as contest sandboxes deny them, is what a solution never needs
// and what reaches beyond its own process: tracing or reading another
// process (ptrace, process_vm_readv, pidfd_getfd, ...), new namespaces and
// mounts, kernel keys, BPF, io_uring (whose requests no filter sees),
// kernel modules, the clock, the terminal's input queue. A denied call
// fails with EPERM (clone3 with ENOSYS, so that the C library falls back to
// clone, whose flags the filter can see).
#ifndef JUDGE_SYSCALL_FILTER_H
#define JUDGE_SYSCALL_FILTER_H

#include "judge/run/error.h"

namespace judge {

// Writes the compiled filter (a struct sock_filter array, as bubblewrap
// reads it) to `fd`.
Error write_syscall_filter(int fd);

}  // namespace judge

#endif
