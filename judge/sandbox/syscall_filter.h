// The system calls a contestant's program may not make, as a seccomp
// program (its rules: judge/sandbox/syscall_rules.h), compiled when judge
// is built and held in judge as data: bubblewrap installs it (--seccomp
// FD) just before it starts the launcher, so that the launcher and
// everything it starts are under it; an unsandboxed run installs it itself
// just before its exec.
#ifndef JUDGE_SYSCALL_FILTER_H
#define JUDGE_SYSCALL_FILTER_H

#include <cstddef>
#include <string>
#include <vector>

#include <linux/filter.h>

#include "judge/run/descriptors.h"
#include "judge/run/error.h"

namespace judge {

// A compiled filter built into judge (made by make_syscall_filter).
struct BuiltFilter {
  const sock_filter* code;
  std::size_t length;
};
extern const BuiltFilter built_syscall_filter;       // every contestant's program
extern const BuiltFilter built_kept_syscall_filter;  // a kept box's runs

class SyscallFilter {
 public:
  SyscallFilter() = default;
  SyscallFilter(const SyscallFilter&) = delete;  // program() points into it
  SyscallFilter& operator=(const SyscallFilter&) = delete;

  // Puts the built-in filters where bubblewrap reads them.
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
