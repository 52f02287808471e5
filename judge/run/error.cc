/*
 * Builds an Error's message by putting context before its cause.
 */
#include "judge/run/error.h"

#include <cstring>

namespace judge {

// `fault` must hold a failure: text() makes a string from `call`, which cannot be null.
Error::Error(const std::string& what, const Fault& fault) : Error(what + ": " + fault.text()) {}

Error Error::under(const std::string& what) const {
  return failed_ ? Error(what + ": " + message_) : Error();
}

Error errno_error(const std::string& what, int error) {
  return Error(what + ": " + std::strerror(error));
}

}  // namespace judge
