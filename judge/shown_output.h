// What judge shows of what a program wrote: a file's text, the first line
// of a jury program's message, a compiler's first lines, the last lines of
// a failed run's standard error. Each line is cut at a width and shown
// safely (checker/shown_line.h), so that no bytes of a solution's can
// garble judge's output.
#ifndef JUDGE_SHOWN_OUTPUT_H
#define JUDGE_SHOWN_OUTPUT_H

#include <filesystem>
#include <string>
#include <vector>

namespace judge {

// The whole text of a file, or "" when it cannot be read.
std::string file_text(const std::filesystem::path& p);

// The first line of a tool's message, for quoting it in one of ours.
std::string first_line(const std::filesystem::path& p);

// The first lines of a compiler's messages.
std::vector<std::string> first_lines(const std::filesystem::path& p);

// The last lines of a run's standard error, from at most its last few KiB.
std::vector<std::string> error_tail(const std::filesystem::path& p);

// Every line of a jury program's report (the checker's words), without its
// line end.
std::vector<std::string> report_lines(const std::string& report);

// A test's or an output's first lines, for showing the file whole where it
// is short: each line indented by `indent` and marked when it has no line
// end, "..." when more follows, "(empty)" for an empty file. A line keeps
// the CR of a CR LF end when `keep_cr` (how a test's lines end is part of
// the test), shown as \x0D; an output's is dropped, as the checker does.
std::string file_head(const std::filesystem::path& p, const std::string& indent, bool keep_cr);

}  // namespace judge

#endif
