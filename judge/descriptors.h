// Descriptor helpers: whole reads and writes that survive EINTR and short
// transfers, and closing a set of descriptors.
#ifndef JUDGE_DESCRIPTORS_H
#define JUDGE_DESCRIPTORS_H

#include <cstddef>
#include <initializer_list>
#include <string>

namespace judge {

// Reads exactly `size` bytes unless the other end closes first; returns
// how many were read.
std::size_t read_full(int fd, void* data, std::size_t size);

// Writes all of `data`; false when a write fails.
bool write_full(int fd, const void* data, std::size_t size);

// Closes each descriptor that is open (not negative) and sets it to -1.
void close_all(std::initializer_list<int*> fds);

// The text of a small file (a cgroup's counter), or "" when it cannot be
// read.
std::string small_file(const std::string& path);

}  // namespace judge

#endif
