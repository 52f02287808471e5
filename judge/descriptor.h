// An open file descriptor that closes itself: what judge holds while runs
// read through it.
#ifndef JUDGE_DESCRIPTOR_H
#define JUDGE_DESCRIPTOR_H

#include <string>
#include <utility>

#include <unistd.h>

namespace judge {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // A path by which a child of this process opens the file afresh (its own
  // offset, no path to resolve): the child shares the descriptor table as
  // it was at the fork.
  std::string reopen_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

}  // namespace judge

#endif
