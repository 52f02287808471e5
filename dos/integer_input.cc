#include "dos/integer_input.h"

namespace dos {

namespace {

bool is_white_space(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The digit's value in `base`, or -1 when `c` is no digit of it.
int digit_value(int c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

Extraction extract_integer(TextInput& in, Integer& value) {
  while (is_white_space(in.peek())) in.get();
  int c = in.peek();
  if (c == end_of_data) return Extraction::missing;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.get();
  }

  int base = 10;
  if (in.peek() == '0') {
    in.get();
    c = in.peek();
    if (c == 'x' || c == 'X') {
      in.get();
      base = 16;
    } else if (digit_value(c, 8) >= 0) {
      base = 8;
    } else {
      value = 0;
      return Extraction::ok;
    }
  }

  if (digit_value(in.peek(), base) < 0) return Extraction::malformed;

  // Past integer_max + 1 the exact value no longer matters, only that it
  // is out of range; capping it keeps any number of digits from overflowing.
  constexpr long cap = integer_max + 2;
  long magnitude = 0;
  for (int d; (d = digit_value(in.peek(), base)) >= 0; in.get()) {
    magnitude = magnitude * base + d;
    if (magnitude > cap) magnitude = cap;
  }

  long v = negative ? -magnitude : magnitude;
  if (v < integer_min || v > integer_max) return Extraction::out_of_range;
  value = static_cast<Integer>(v);
  return Extraction::ok;
}

}  // namespace dos
