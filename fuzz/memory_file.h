// In-memory files for the fuzz targets: the programs' streams work on
// descriptors, so each input is handed over through one.
#ifndef FUZZ_MEMORY_FILE_H
#define FUZZ_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "dos/test_files.h"

namespace fuzz {

class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents with `bytes` and rewinds.
  int holding(const std::uint8_t* bytes, std::size_t size) {
    empty();
    if (size > 0 && ::pwrite(fd_, bytes, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return fd_;
  }
  int holding(const std::string& s) {
    return holding(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  int empty() {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    ::lseek(fd_, 0, SEEK_SET);
    return fd_;
  }
  std::string contents() const { return dos::testing::contents(fd_); }

 private:
  int fd_;
};

}  // namespace fuzz

#endif
