// Text-mode reading, as DOS programs saw their files and standard input:
// every carriage return is dropped wherever it stands, and the first Ctrl-Z
// ends the data for good. A read error counts as the end of the data.
#ifndef DOS_TEXT_INPUT_H
#define DOS_TEXT_INPUT_H

#include <cstddef>

namespace dos {

inline constexpr int end_of_data = -1;

class TextInput {
 public:
  // Reads from `fd`, which stays owned by the caller. A negative `fd` is a
  // stream that failed to open: it reads as empty.
  explicit TextInput(int fd) : fd_(fd), ended_(fd < 0) {}
  // Reads the `size` bytes at `data`, which stay owned by the caller and
  // must outlive the stream: a file that another library has read already
  // (a checker that gets its files through testlib's streams).
  TextInput(const unsigned char* data, std::size_t size)
      : fd_(-1), ended_(true), len_(size), data_(data) {}
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // The next byte after translation (0..255), or end_of_data.
  int get() {
    int c = peek();
    if (c != end_of_data) ++pos_;
    return c;
  }
  int peek();

  // Stores at most size - 1 bytes of the current line and a NUL. A line feed
  // ends the line and is consumed, not stored; once size - 1 bytes are stored
  // reading stops without looking at the next byte. `size` must be >= 1.
  void getline(char* line, std::size_t size);

  int fd() const { return fd_; }

 protected:
  void detach() {
    fd_ = -1;
    ended_ = true;
  }

 private:
  // 8 KiB covers a first line even when every other byte is a CR, so a
  // checked file is read with one system call.
  static constexpr std::size_t buffer_size = 8192;

  bool refill();

  int fd_;
  bool ended_;  // end of file, Ctrl-Z or read error seen; nothing more is read
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  unsigned char buf_[buffer_size];
  const unsigned char* data_ = buf_;  // what is being read: buf_, or the caller's bytes
};

}  // namespace dos

#endif
