// make_syscall_filter FILE: writes the C++ source that holds the compiled
// system-call filters (judge/sandbox/syscall_rules.h) as data, for judge's
// build. Compiled here, once, on the machine judge is built for, with the
// libseccomp it would otherwise link: the same program, without the
// milliseconds its compiling cost every judge at its start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <linux/filter.h>
#include <sys/mman.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/sandbox/syscall_rules.h"

namespace {

// Has the filter written to a file in memory, since compile_syscall_filter puts out its result on
// a descriptor, then reads it back as instructions. `code` holds the filter only when this returns
// true.
bool compiled(bool unix_sockets_only, std::vector<sock_filter>& code) {
  judge::Descriptor file(memfd_create("filter", MFD_CLOEXEC));
  if (!file.ok()) return false;
  if (judge::Error e = judge::compile_syscall_filter(unix_sockets_only, file.get())) {
    std::fprintf(stderr, "make_syscall_filter: %s\n", e.message().c_str());
    return false;
  }
  off_t size = lseek(file.get(), 0, SEEK_END);
  // Only a whole number of instructions will do. One takes 8 bytes, so 24 bytes are three of them,
  // while 20 bytes, or none, are refused.
  if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) return false;
  code.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
  std::size_t bytes = code.size() * sizeof(sock_filter);
  // The offset is given because the lseek above left the file's own at its end. A short read
  // counts as a failure.
  return pread(file.get(), code.data(), bytes, 0) == static_cast<ssize_t>(bytes);
}

void write_filter(std::FILE* out, const char* name, const std::vector<sock_filter>& code) {
  std::fprintf(out, "\nconst sock_filter %s_code[] = {\n", name);
  for (const sock_filter& f : code) {
    // The values stand in the order of sock_filter's members, as the braces assign them by
    // position.
    std::fprintf(out, "    {0x%04x, %u, %u, 0x%08x},\n", f.code, f.jt, f.jf, f.k);
  }
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_syscall_filter FILE\n");
    return 2;
  }
  std::vector<sock_filter> plain, kept;
  // Both filters are compiled before the output is opened, so a failure here leaves an earlier
  // FILE as it was.
  if (!compiled(false, plain) || !compiled(true, kept)) {
    std::fprintf(stderr, "make_syscall_filter: cannot compile the filter: %s\n",
                 std::strerror(errno));
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "make_syscall_filter: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::fprintf(out,
               "// Made by make_syscall_filter from judge/sandbox/syscall_rules.cc when judge\n"
               "// was built; edit that file instead.\n"
               "#include \"judge/sandbox/syscall_filter.h\"\n\nnamespace judge {\n\nnamespace {\n");
  // The names must match plain_code and kept_code in the text written below, and the arrays must
  // come before it, as it takes their sizes.
  write_filter(out, "plain", plain);
  write_filter(out, "kept", kept);
  std::fprintf(out,
               "\n}  // namespace\n\n"
               "const BuiltFilter built_syscall_filter{plain_code, sizeof plain_code / sizeof *plain_code};\n"
               "const BuiltFilter built_kept_syscall_filter{kept_code, sizeof kept_code / sizeof *kept_code};\n"
               "\n}  // namespace judge\n");
  // Buffered output may reach the disk only now, so a full disk can first show here; the exit
  // status then tells the build.
  if (std::fclose(out) != 0) return 1;
  return 0;
}
