// A file judge writes whole for the user (the JSON report, the page):
// into a temporary file beside it, then renamed over it, so that the file
// is never seen half written and a failed write leaves the old one.
#ifndef JUDGE_OUTPUT_FILE_H
#define JUDGE_OUTPUT_FILE_H

#include <string>

#include "judge/run/error.h"

namespace judge {

// Whether `path` can be written: its folder exists and is one, and it is
// not a folder itself. A failure names the option and the file; checked
// before anything is judged, so that a mistyped path costs no run.
Error can_write(const std::string& option, const std::string& path);

// Writes `text` as `path`. A failure names the option and the file (never
// the temporary one) and the system's reason.
Error write_whole(const std::string& option, const std::string& path, const std::string& text);

}  // namespace judge

#endif
