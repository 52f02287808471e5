// A line as a judge's screen shows it: printable ASCII (0x20..0x7E) as it
// is, every other byte as \xHH, so that no contestant's bytes can garble a
// terminal or a log.
#ifndef CHECKER_SHOWN_LINE_H
#define CHECKER_SHOWN_LINE_H

#include <string>
#include <string_view>

namespace checker {

std::string shown_line(std::string_view bytes);

}  // namespace checker

#endif
