// The rules of the system-call filter that holds every contestant's
// program (judge/sandbox/syscall_filter.h), written with libseccomp and
// compiled when judge is built (make_syscall_filter), so that no judge
// pays for compiling them at its start. Denied, as contest sandboxes deny
// them, is what a solution never needs and what reaches beyond its own
// process: tracing or reading another process (ptrace, process_vm_readv,
// pidfd_getfd, ...), new namespaces and mounts, kernel keys, BPF, io_uring
// (whose requests no filter sees), asynchronous I/O contexts (a count of
// the whole machine's), kernel modules, the clock, the terminal's input
// queue. A denied call fails with EPERM (clone3 with ENOSYS, so that the C
// library falls back to clone, whose flags the filter can see). The rules
// hold for x86-64's calls and for i386's; a call through an ABI without
// rules (x32's numbering) fails with ENOSYS.
#ifndef JUDGE_SYSCALL_RULES_H
#define JUDGE_SYSCALL_RULES_H

#include "judge/run/error.h"

namespace judge {

// Writes the compiled filter (a struct sock_filter array, as seccomp(2)
// and bubblewrap's --seccomp take it) to `fd`. With `unix_sockets_only`,
// the filter of a kept box's runs, which share its network namespace one
// after another: also no socket but an AF_UNIX one (EAFNOSUPPORT).
Error compile_syscall_filter(bool unix_sockets_only, int fd);

}  // namespace judge

#endif
