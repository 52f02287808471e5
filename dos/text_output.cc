/*
 * Turns text and numbers into buffered bytes: both << forms go through write(), which adds the
 * CRs, and flush() makes the only system call.
 */
#include "dos/text_output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace dos {

void TextOutput::write(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n' && ends_ == LineEnds::crlf) put('\r');
    put(bytes[i]);
  }
}

TextOutput& TextOutput::operator<<(const char* text) {
  write(text, std::strlen(text));
  return *this;
}

TextOutput& TextOutput::operator<<(long long number) {
  char digits[24];
  char* p = digits + sizeof digits;
  // Work on the negative side so that the most negative value needs no care.
  long long n = number < 0 ? number : -number;
  // Testing at the end gives 0 its one digit. For -42, n % 10 is -2, and '0' + 2 is '2'.
  do {
    *--p = static_cast<char>('0' - n % 10);
    n /= 10;
  } while (n != 0);
  if (number < 0) *--p = '-';
  write(p, static_cast<std::size_t>(digits + sizeof digits - p));
  return *this;
}

TextOutput& TextOutput::operator<<(EndLine) {
  write("\n", 1);
  flush();
  return *this;
}

void TextOutput::flush() {
  std::size_t done = 0;
  while (!failed_ && done < len_) {
    ssize_t n = ::write(fd_, buf_ + done, len_ - done);
    // A short write only moves done on; a write of 0 bytes counts as failure, or the loop might
    // never end.
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed_ = true;
      error_ = n < 0 ? errno : ENOSPC;
    }
  }
  len_ = 0;
}

}  // namespace dos
