// A file judge writes whole for the user (the JSON report, the page):
// into a temporary file beside it, then renamed over it, so that the file
// is never seen half written and a failed write leaves the old one.
#ifndef JUDGE_OUTPUT_FILE_H
#define JUDGE_OUTPUT_FILE_H

#include <string>

namespace judge {

// Whether `path` can be written: its folder exists and is one, and it is
// not a folder itself. On failure `error` names the option and the file;
// checked before anything is judged, so that a mistyped path costs no run.
bool can_write(const std::string& option, const std::string& path, std::string& error);

// Writes `text` as `path`. On failure `error` names the option and the
// file (never the temporary one) and the system's reason.
bool write_whole(const std::string& option, const std::string& path, const std::string& text,
                 std::string& error);

}  // namespace judge

#endif
