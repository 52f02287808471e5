// How the checker judges: the first line of each file, read in text mode
// into a fixed buffer, compared byte for byte. Shared by every front end
// of the checker so that all of them give the same verdict.
#ifndef CHECKER_FIRST_LINE_H
#define CHECKER_FIRST_LINE_H

#include <cstddef>
#include <cstring>

#include "dos/text_input.h"

namespace checker {

// A first line holds at most line_size - 1 = 109 bytes and its NUL; the
// rest of a longer line is left unread.
inline constexpr std::size_t line_size = 110;

inline void read_first_line(dos::TextInput& in, char (&line)[line_size]) {
  in.getline(line, line_size);
}

// Equal when the texts up to their NULs have the same bytes; strcmp
// compares them as unsigned values.
inline bool same_line(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Both first lines and the verdict, for the front ends that speak other
// contest systems' interfaces.
struct Comparison {
  char output[line_size];
  char answer[line_size];
  bool equal;
};

inline void compare_first_lines(dos::TextInput& output, dos::TextInput& answer, Comparison& c) {
  read_first_line(output, c.output);
  read_first_line(answer, c.answer);
  c.equal = same_line(c.output, c.answer);
}

}  // namespace checker

#endif
