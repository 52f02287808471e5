#include "dos/in_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// A directory opens read-only on Linux but was never a file to DOS.
int open_for_reading(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InFile::InFile(const char* name) : TextInput(open_for_reading(name)) {}

InFile::~InFile() { close(); }

void InFile::close() {
  if (fd() >= 0) {
    ::close(fd());
    closed_ = true;
  }
  detach();
}

}  // namespace dos
