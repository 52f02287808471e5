// Test helpers: descriptors that hold given bytes, and reading back what a
// descriptor received.
#ifndef DOS_TEST_FILES_H
#define DOS_TEST_FILES_H

#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace dos::testing {

// An anonymous in-memory file holding `bytes`, positioned at its start.
inline int fd_holding(std::string_view bytes) {
  int fd = ::memfd_create("test", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

inline int empty_memory_file() { return ::memfd_create("test", MFD_CLOEXEC); }

// Everything `fd` holds, from its start.
inline std::string contents(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n) {
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace dos::testing

#endif
