// judge's own faults, and the one way they travel. An Error says what
// judge could not do, on which file, and why, in the words that follow
// "judge: " on standard error when judge gives up with exit status 2
// (nothing judged fairly). It is never a solution's verdict: what a
// solution does wrong is a verdict (judge/verdict.h), what goes wrong in
// judge or the jury's files is an Error.
//
// A call that can fail returns an Error, empty on success; its caller
// returns it unchanged, or with what it was doing put before it, up to
// main, which prints it. A library's exceptions are caught where judge
// calls into the library and become an Error there. Inside a run, where a
// fault has to cross a pipe as plain data, it is a Fault (the call and its
// errno, judge/run/fault.h) in the run's end, and becomes an Error where
// judge reads that end.
#ifndef JUDGE_ERROR_H
#define JUDGE_ERROR_H

#include <string>

#include "judge/run/fault.h"

namespace judge {

class [[nodiscard]] Error {
 public:
  Error() = default;  // no fault
  explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}
  // "WHAT: CALL: its errno's words".
  Error(const std::string& what, const Fault& fault);

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }

  // The same fault, with what judge was doing put before it: "WHAT: ...".
  Error under(const std::string& what) const;

 private:
  bool failed_ = false;
  std::string message_;
};

// "WHAT: its errno's words".
Error errno_error(const std::string& what, int error);

}  // namespace judge

#endif
