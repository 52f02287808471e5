#include "judge/sandbox/syscall_rules.h"

#include <cerrno>
#include <cstdint>

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace judge {

namespace {

// Denied outright. Most need a capability the sandbox has none of; they
// are denied all the same, so that nothing rests on one guard alone.
const char* const denied[] = {
    // another process's memory, descriptors and state
    "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd", "kcmp",
    "process_madvise",
    // namespaces and mounts
    "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "open_tree", "move_mount",
    "fsopen", "fsconfig", "fsmount", "fspick", "mount_setattr",
    // the kernel's own facilities
    "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter",
    "io_uring_register", "add_key", "request_key", "keyctl", "fanotify_init",
    "name_to_handle_at", "open_by_handle_at", "lookup_dcookie", "syslog", "uselib",
    "modify_ldt", "vm86", "vm86old", "iopl", "ioperm",
    // asynchronous I/O: its contexts are counted for the whole machine
    // (fs.aio-max-nr), so that one run could leave none for the host
    "io_setup", "io_destroy", "io_submit", "io_cancel", "io_getevents", "io_pgetevents",
    // the machine
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "reboot",
    "swapon", "swapoff", "acct", "quotactl", "settimeofday", "clock_settime", "clock_adjtime",
    "sethostname", "setdomainname", "nfsservctl",
};

// clone() flags that make a namespace.
const unsigned long namespace_flags[] = {CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID,
                                         CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS,
                                         CLONE_NEWCGROUP};

// Requests that put bytes into a terminal's input queue.
const unsigned long terminal_injections[] = {TIOCSTI, TIOCLINUX};

// The other ABI an x86-64 process can call the kernel through and a
// contestant's program may use: i386 (int 0x80), which gets the same rules.
// Calls through x32's numbering, which no contest language makes and most
// kernels do not take, fail whole as on those kernels (the bad-ABI action
// below): a tree of the rules for x32 too was a third of the filter, which
// the kernel compiles at every run's seccomp().
const std::uint32_t companion_arch = SCMP_ARCH_X86;

}  // namespace

Error compile_syscall_filter(bool unix_sockets_only, int fd) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) return Error("cannot make a system-call filter");
  int rc = 0;
  auto failed = [&](const std::string& what) {
    seccomp_release(filter);
    return errno_error(what, -rc);
  };
  // A binary tree of the call numbers rather than a chain: the kernel runs
  // the program for every call number of each ABI when a run loads it (to
  // find the calls it may let through unlooked-at), and for every call the
  // run makes; a chain takes some 64 instructions a call, the tree about 10.
  rc = seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
  if (rc != 0) return failed("cannot lay out the system-call filter as a tree");
  rc = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(ENOSYS));
  if (rc != 0) return failed("cannot refuse the calls of the ABIs without rules");
  if (seccomp_arch_native() == SCMP_ARCH_X86_64) {
    rc = seccomp_arch_add(filter, companion_arch);
    if (rc != 0 && rc != -EEXIST) return failed("cannot add an ABI to the system-call filter");
  }
  const std::uint32_t eperm = SCMP_ACT_ERRNO(EPERM);
  for (const char* name : denied) {
    int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) continue;  // not a call of this machine
    rc = seccomp_rule_add(filter, eperm, call, 0);
    if (rc != 0) return failed(std::string("cannot deny ") + name);
  }
  for (unsigned long flag : namespace_flags) {
    scmp_arg_cmp has_flag{0, SCMP_CMP_MASKED_EQ, flag, flag};  // clone's flags are its first
    rc = seccomp_rule_add_array(filter, eperm, SCMP_SYS(clone), 1, &has_flag);
    if (rc != 0) return failed("cannot deny clone with namespace flags");
  }
  rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  if (rc != 0) return failed("cannot deny clone3");
  for (unsigned long request : terminal_injections) {
    // The kernel takes an ioctl's request as 32 bits, whatever is above.
    scmp_arg_cmp is_request{1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request};
    rc = seccomp_rule_add_array(filter, eperm, SCMP_SYS(ioctl), 1, &is_request);
    if (rc != 0) return failed("cannot deny a terminal request");
  }
  if (unix_sockets_only) {
    // A kept box's network namespace outlives its runs: a socket of any
    // family but AF_UNIX (which dies with its process or lives as a file in
    // a run's own folder) could leave state there, a connection in
    // TIME_WAIT, for the next run to see. The 32-bit socketcall hides its
    // arguments from the filter: it is refused whole.
    scmp_arg_cmp not_unix{0, SCMP_CMP_NE, AF_UNIX, 0};
    rc = seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1,
                                &not_unix);
    if (rc != 0) return failed("cannot limit socket to AF_UNIX");
    int socketcall = seccomp_syscall_resolve_name("socketcall");
    if (socketcall != __NR_SCMP_ERROR) {
      rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EAFNOSUPPORT), socketcall, 0);
      if (rc != 0) return failed("cannot deny socketcall");
    }
  }
  rc = seccomp_export_bpf(filter, fd);
  if (rc != 0) return failed("cannot write the system-call filter");
  seccomp_release(filter);
  return {};
}

}  // namespace judge
