// Descriptor helpers: an open descriptor that closes itself, whole reads
// and writes that survive EINTR and short transfers, and closing a set of
// descriptors.
#ifndef JUDGE_DESCRIPTORS_H
#define JUDGE_DESCRIPTORS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include <unistd.h>

namespace judge {

// An open file descriptor that closes itself: what judge holds while runs
// read through it.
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
  // The descriptor, now the caller's to close.
  int release() { return std::exchange(fd_, -1); }
  // A path by which a child of this process opens the file afresh (its own
  // offset, no path to resolve): the child shares the descriptor table as
  // it was at the fork.
  std::string reopen_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// Reads exactly `size` bytes unless the other end closes first; returns
// how many were read.
std::size_t read_full(int fd, void* data, std::size_t size);

// Writes all of `data`; false when a write fails.
bool write_full(int fd, const void* data, std::size_t size);

// A struct written whole to a pipe and read back whole by another process
// of the same judge (a fork, or a clone that shares its memory): plain
// data only, no pointer but to a string literal of the program, which the
// fork has at the same address.
template <class T>
bool write_plain(int fd, const T& value) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                "only plain data crosses a pipe");
  return write_full(fd, &value, sizeof value);
}

// Reads a struct that write_plain() wrote; false unless it came whole.
template <class T>
bool read_plain(int fd, T& value) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                "only plain data crosses a pipe");
  return read_full(fd, &value, sizeof value) == sizeof value;
}

// Closes each descriptor that is open (not negative) and sets it to -1.
void close_all(std::initializer_list<int*> fds);

// The text of a small file (a cgroup's counter), or "" when it cannot be
// read.
std::string small_file(const std::string& path);

// A file's whole text, or what of it can be read ("" when it cannot be
// opened).
std::string whole_file(const std::string& path);

}  // namespace judge

#endif
