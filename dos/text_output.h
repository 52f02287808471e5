// Text-mode writing: with DOS line ends (crlf) every line feed written goes
// out as CR LF and no other byte is changed, whether the descriptor is a
// terminal, a file or a pipe; lf writes line feeds as they are. Output is buffered and flushed by `endl`, `flush()` and
// the destructor. A write that fails is remembered, not reported: later
// output is dropped and `failed()` tells the caller.
#ifndef DOS_TEXT_OUTPUT_H
#define DOS_TEXT_OUTPUT_H

#include <cstddef>

namespace dos {

enum class LineEnds { crlf, lf };

// Writes a line end and flushes.
struct EndLine {};
inline constexpr EndLine endl{};

class TextOutput {
 public:
  explicit TextOutput(int fd, LineEnds ends = LineEnds::crlf) : fd_(fd), ends_(ends) {}
  ~TextOutput() { flush(); }
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void write(const char* bytes, std::size_t count);
  TextOutput& operator<<(const char* text);
  TextOutput& operator<<(long long number);  // plain decimal
  TextOutput& operator<<(int number) { return *this << static_cast<long long>(number); }
  TextOutput& operator<<(EndLine);

  void flush();
  bool failed() const { return failed_; }
  int error() const { return error_; }  // errno of the failed write

 private:
  void put(char c) {
    if (len_ == sizeof buf_) flush();
    buf_[len_++] = c;
  }

  int fd_;
  LineEnds ends_;
  bool failed_ = false;
  int error_ = 0;
  std::size_t len_ = 0;
  char buf_[512];
};

}  // namespace dos

#endif
