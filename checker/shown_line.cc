/*
 * Escapes through an unsigned copy of each byte, so that 0xA0 indexes the hex table at 10 and 0
 * and becomes \xA0.
 */
#include "checker/shown_line.h"

namespace checker {

std::string shown_line(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (char byte : bytes) {
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c <= 0x7e) {
      s += byte;
    } else {
      s += "\\x";
      s += hex[c >> 4];
      s += hex[c & 0xF];
    }
  }
  return s;
}

}  // namespace checker
