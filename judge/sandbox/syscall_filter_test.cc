// The built filters' decisions, by running their programs here on the
// input the kernel gives them: for every ABI an x86-64 process can call
// through, including those this machine's kernel may not take (x32),
// which no run on it could show.
#include "judge/sandbox/syscall_filter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace judge {
namespace {

constexpr std::uint32_t x86_64 = AUDIT_ARCH_X86_64, i386 = AUDIT_ARCH_I386,
                        aarch64 = AUDIT_ARCH_AARCH64;
constexpr int x32_bit = 0x40000000;

// The return value of `filter` for a call, or none when the program uses
// an instruction this reading does not know (the test then fails).
std::optional<std::uint32_t> decision(const BuiltFilter& filter, std::uint32_t arch, int nr,
                                      std::uint64_t arg0 = 0, std::uint64_t arg1 = 0) {
  seccomp_data data{};
  data.nr = nr;
  data.arch = arch;
  data.args[0] = arg0;
  data.args[1] = arg1;
  unsigned char bytes[sizeof data];
  std::memcpy(bytes, &data, sizeof data);
  std::uint32_t a = 0, x = 0, memory[BPF_MEMWORDS] = {};
  for (std::size_t pc = 0; pc < filter.length; ++pc) {
    const sock_filter& f = filter.code[pc];
    std::uint32_t operand = BPF_SRC(f.code) == BPF_X ? x : f.k;
    switch (f.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (f.k + 4 > sizeof bytes) return std::nullopt;
        std::memcpy(&a, bytes + f.k, 4);
        continue;
      case BPF_LD | BPF_MEM: a = memory[f.k % BPF_MEMWORDS]; continue;
      case BPF_LDX | BPF_MEM: x = memory[f.k % BPF_MEMWORDS]; continue;
      case BPF_ST: memory[f.k % BPF_MEMWORDS] = a; continue;
      case BPF_STX: memory[f.k % BPF_MEMWORDS] = x; continue;
      case BPF_MISC | BPF_TAX: x = a; continue;
      case BPF_MISC | BPF_TXA: a = x; continue;
      case BPF_ALU | BPF_AND | BPF_K: a &= f.k; continue;
      case BPF_JMP | BPF_JA: pc += f.k; continue;
      case BPF_RET | BPF_K: return f.k;
    }
    if (BPF_CLASS(f.code) != BPF_JMP) return std::nullopt;
    bool taken;
    switch (BPF_OP(f.code)) {
      case BPF_JEQ: taken = a == operand; break;
      case BPF_JGT: taken = a > operand; break;
      case BPF_JGE: taken = a >= operand; break;
      case BPF_JSET: taken = (a & operand) != 0; break;
      default: return std::nullopt;
    }
    pc += taken ? f.jt : f.jf;
  }
  return std::nullopt;  // ran off its end, which the kernel refuses to load
}

constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t refused(int error) {
  return SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
}

struct Call {
  std::string what;
  std::uint32_t arch;
  int nr;
  std::uint64_t arg0, arg1;
  std::uint32_t plain, kept;  // the decision of each filter
};

TEST(SyscallFilter, DecidesAlikeForEveryAbi) {
  const Call calls[] = {
      {"x86-64 getpid", x86_64, 39, 0, 0, allow, allow},
      {"x86-64 ptrace", x86_64, 101, 0, 0, refused(EPERM), refused(EPERM)},
      {"x86-64 unshare", x86_64, 272, CLONE_NEWNET, 0, refused(EPERM), refused(EPERM)},
      {"x86-64 clone of a process", x86_64, 56, 17, 0, allow, allow},
      {"x86-64 clone into a user namespace", x86_64, 56, CLONE_NEWUSER | 17, 0, refused(EPERM),
       refused(EPERM)},
      {"x86-64 clone3", x86_64, 435, 0, 0, refused(ENOSYS), refused(ENOSYS)},
      {"x86-64 TIOCSTI with bits above its 32", x86_64, 16, 0, 0xFFFFFFFF00000000ull | TIOCSTI,
       refused(EPERM), refused(EPERM)},
      {"x86-64 an AF_INET socket", x86_64, 41, AF_INET, 0, allow, refused(EAFNOSUPPORT)},
      {"x86-64 an AF_UNIX socket", x86_64, 41, AF_UNIX, 0, allow, allow},
      {"i386 getpid", i386, 20, 0, 0, allow, allow},
      {"i386 ptrace", i386, 26, 0, 0, refused(EPERM), refused(EPERM)},
      {"i386 unshare", i386, 310, CLONE_NEWUSER, 0, refused(EPERM), refused(EPERM)},
      {"i386 clone into a PID namespace", i386, 120, CLONE_NEWPID, 0, refused(EPERM),
       refused(EPERM)},
      // x32 shares x86-64's ABI word and sets a bit of the number: none of
      // its calls is let through, harmless or not.
      {"x32 getpid", x86_64, x32_bit | 39, 0, 0, refused(ENOSYS), refused(ENOSYS)},
      {"x32 ptrace", x86_64, x32_bit | 521, 0, 0, refused(ENOSYS), refused(ENOSYS)},
      {"x32 unshare", x86_64, x32_bit | 272, CLONE_NEWUSER, 0, refused(ENOSYS), refused(ENOSYS)},
      {"another machine's ABI", aarch64, 172, 0, 0, refused(ENOSYS), refused(ENOSYS)},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(decision(built_syscall_filter, c.arch, c.nr, c.arg0, c.arg1), c.plain) << c.what;
    EXPECT_EQ(decision(built_kept_syscall_filter, c.arch, c.nr, c.arg0, c.arg1), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace judge
