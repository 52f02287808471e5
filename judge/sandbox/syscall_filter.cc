/*
 * Copies the two filters built into judge into memory files that can be reopened by path, and
 * keeps the plain one in memory too, as the sock_fprog for seccomp(2).
 */
#include "judge/sandbox/syscall_filter.h"

#include <cerrno>

#include <sys/mman.h>

namespace judge {

namespace {

// A memory file holding `filter`, or an invalid descriptor.
Descriptor filter_file(const char* name, const BuiltFilter& filter) {
  Descriptor file(memfd_create(name, MFD_CLOEXEC));
  // The length counts instructions, while write_full takes bytes.
  if (!file.ok() || !write_full(file.get(), filter.code, filter.length * sizeof(sock_filter))) {
    return Descriptor();
  }
  return file;
}

}  // namespace

Error SyscallFilter::make() {
  file_ = filter_file("judge-syscall-filter", built_syscall_filter);
  kept_file_ = filter_file("judge-syscall-filter-kept", built_kept_syscall_filter);
  if (!file_.ok() || !kept_file_.ok()) {
    return errno_error("cannot make the system-call filter", errno);
  }
  code_.assign(built_syscall_filter.code, built_syscall_filter.code + built_syscall_filter.length);
  // Set only after code_ is filled: a later change of its size could move the array and leave
  // program_.filter dangling.
  program_.len = static_cast<unsigned short>(code_.size());
  program_.filter = code_.data();
  return {};
}

}  // namespace judge
