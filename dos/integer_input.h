// Formatted extraction of 16-bit Integers from a text stream, the way the
// old stream library read an `int` with its default flags: white space
// skipped, one optional sign, and the base taken from the number's prefix
// ("0x" hexadecimal, a leading "0" octal, otherwise decimal).
#ifndef DOS_INTEGER_INPUT_H
#define DOS_INTEGER_INPUT_H

#include <cstdint>
#include <limits>

#include "dos/text_input.h"
#include "facts/contract.h"

namespace dos {

// The old `int`: exactly the task's integers.
using Integer = std::int16_t;
inline constexpr long integer_min = facts::integer_min;
inline constexpr long integer_max = facts::integer_max;
static_assert(integer_min == std::numeric_limits<Integer>::min() &&
                  integer_max == std::numeric_limits<Integer>::max(),
              "Integer must hold exactly the task's integers (facts/contract.json)");

enum class Extraction {
  ok,
  missing,       // the input ended before a number started
  malformed,     // a byte that cannot start a number; a sign or "0x" with no digit
  out_of_range,  // a well-formed number outside integer_min..integer_max
};

// Reads one number. The first byte that is not a digit of the number's base
// stays unread. On `ok` the value is stored in `value`; otherwise `value` is
// unchanged. An out-of-range number is read to its last digit without
// overflowing.
Extraction extract_integer(TextInput& in, Integer& value);

// A chain of extractions with the stream library's failure rule: the first
// extraction that fails leaves the reader failed, and every later one then
// does nothing and leaves its variable as it was.
class IntegerReader {
 public:
  explicit IntegerReader(TextInput& in) : in_(in) {}

  IntegerReader& operator>>(Integer& value) {
    if (failure_ == Extraction::ok) {
      failure_ = extract_integer(in_, value);
      if (failure_ == Extraction::ok) ++extracted_;
    }
    return *this;
  }

  bool failed() const { return failure_ != Extraction::ok; }
  Extraction failure() const { return failure_; }
  // How many numbers were read before the failure.
  int extracted() const { return extracted_; }

 private:
  TextInput& in_;
  Extraction failure_ = Extraction::ok;
  int extracted_ = 0;
};

}  // namespace dos

#endif
