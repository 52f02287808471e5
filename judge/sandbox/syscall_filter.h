// The system calls a contestant's program may not make, as a seccomp
// program: bubblewrap installs it (--seccomp FD) just before it starts the
// launcher, so that the launcher and everything it starts are under it;
// an unsandboxed run installs it itself just before its exec. Denied, as
// contest sandboxes deny them, is what a solution never needs and what
// reaches beyond its own process: tracing or reading another process
// (ptrace, process_vm_readv, pidfd_getfd, ...), new namespaces and mounts,
// kernel keys, BPF, io_uring (whose requests no filter sees), asynchronous
// I/O contexts (a count of the whole machine's), kernel modules, the
// clock, the terminal's input queue. A denied call fails with EPERM
// (clone3 with ENOSYS, so that the C library falls back to clone, whose
// flags the filter can see).
#ifndef JUDGE_SYSCALL_FILTER_H
#define JUDGE_SYSCALL_FILTER_H

#include <string>
#include <vector>

#include <linux/filter.h>

#include "judge/run/descriptors.h"
#include "judge/run/error.h"

namespace judge {

class SyscallFilter {
 public:
  SyscallFilter() = default;
  SyscallFilter(const SyscallFilter&) = delete;  // program() points into it
  SyscallFilter& operator=(const SyscallFilter&) = delete;

  // Compiles the filter.
  Error make();

  // A path by which bubblewrap's process opens the compiled filter (a
  // struct sock_filter array), as --seccomp reads it.
  std::string reopen_path() const { return file_.reopen_path(); }

  // The same for the runs of a kept box (judge/run/kept_box.h), whose
  // network namespace they share one after another: also no socket but an
  // AF_UNIX one (EAFNOSUPPORT).
  std::string kept_reopen_path() const { return kept_file_.reopen_path(); }

  // The same program as seccomp(2) takes it, for a run that installs it
  // itself; it points into this object.
  const sock_fprog* program() const { return &program_; }

 private:
  Descriptor file_, kept_file_;
  std::vector<sock_filter> code_;
  sock_fprog program_{};
};

}  // namespace judge

#endif
