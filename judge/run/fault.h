// A failure of judge's own while it sets up or ends a run: the system call
// (or file) that failed and its errno. It is a judging error, never a
// solution's verdict. Plain data, so that it can cross a pipe in a run's
// end; it becomes an Error (judge/run/error.h) where judge reads that end.
#ifndef JUDGE_FAULT_H
#define JUDGE_FAULT_H

#include <cstring>
#include <string>

namespace judge {

struct Fault {
  const char* call = nullptr;  // a string literal; nullptr: no fault
  int error = 0;
  explicit operator bool() const { return call != nullptr; }
  std::string text() const { return std::string(call) + ": " + std::strerror(error); }
};

}  // namespace judge

#endif
