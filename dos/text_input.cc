/*
 * Translates bytes lazily: peek() skips to the next byte that survives and leaves it unconsumed,
 * get() steps past it, getline() builds on get(), and refill() alone reads the descriptor.
 */
#include "dos/text_input.h"

#include <cerrno>

#include <unistd.h>

namespace dos {

namespace {
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char ctrl_z = 0x1A;
constexpr unsigned char line_feed = 0x0A;
}  // namespace

int TextInput::peek() {
  for (;;) {
    if (pos_ == len_ && !refill()) return end_of_data;
    unsigned char c = data_[pos_];
    if (c == carriage_return) {
      ++pos_;
      continue;
    }
    if (c == ctrl_z) {
      ended_ = true;
      // Makes pos_ equal len_, so later calls go to refill(), which ended_ stops: in "7", Ctrl-Z,
      // "8", the 8 is never returned.
      len_ = pos_;
      return end_of_data;
    }
    return c;
  }
}

bool TextInput::refill() {
  pos_ = len_ = 0;
  while (!ended_) {
    ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n > 0) {
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    // A signal that interrupts the read must not end the data.
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
  }
  return false;
}

void TextInput::getline(char* line, std::size_t size) {
  std::size_t stored = 0;
  while (stored + 1 < size) {
    int c = get();
    if (c == end_of_data || c == line_feed) break;
    line[stored++] = static_cast<char>(c);
  }
  line[stored] = '\0';
}

}  // namespace dos
