/*
 * Picks lines from a file or a string and passes each through checker::shown_line before it is
 * returned. The functions share one way of splitting: `at` is the start of a line and `nl` its
 * newline, or the text's end when there is none. They differ in which end they keep, how much they
 * read and what they do with a CR.
 */
#include "judge/shown_output.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "checker/shown_line.h"
#include "judge/run/descriptors.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

// How much of a program's words are shown: the compiler's first lines, the
// last lines of a failed run's standard error, each line cut at a width.
constexpr std::size_t shown_compile_lines = 10;
constexpr std::size_t shown_error_lines = 5;
constexpr std::size_t shown_line_bytes = 200;
constexpr std::streamoff error_tail_bytes = 4096;
// A file shown whole: its first lines, from at most its first bytes.
constexpr std::size_t shown_head_lines = 10;
constexpr std::streamsize head_bytes = 64 * 1024;

}  // namespace

std::string file_text(const fs::path& p) { return whole_file(p.string()); }

std::string first_line(const fs::path& p) {
  std::string s = file_text(p);
  return checker::shown_line(s.substr(0, s.find('\n')));
}

std::vector<std::string> first_lines(const fs::path& p) {
  std::string text = file_text(p);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size() && lines.size() < shown_compile_lines;) {
    // Without a newline, find gives npos, which min turns into the text's size; `at` then passes
    // the end and the loop stops. A blank line gives an empty string, and a final newline adds no
    // line.
    std::size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(checker::shown_line(text.substr(at, std::min(nl - at, shown_line_bytes))));
    at = nl + 1;
  }
  return lines;
}

// From at most error_tail_bytes, each line cut at shown_line_bytes.
std::vector<std::string> error_tail(const fs::path& p) {
  std::ifstream f(p, std::ios::binary | std::ios::ate);
  // Opened at its end, the file's position is its size; one that cannot be opened counts as 0 and
  // gives no lines.
  std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
  std::streamoff from = std::max<std::streamoff>(0, size - error_tail_bytes);
  f.seekg(from);
  std::string text(std::istreambuf_iterator<char>(f), {});
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Of 5000 bytes, reading starts at 904, probably inside a line, so the text up to the first
  // newline is dropped.
  if (from > 0) at = std::min(text.find('\n'), text.size()) + 1;  // a cut line: from the next
  while (at < text.size()) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Counted after the blank lines at the end are gone, so that they take none of the five places:
  // of 12 lines left, the first 7 go.
  if (lines.size() > shown_error_lines) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(shown_error_lines));
  }
  // Cut before shown_line, so the width counts the program's own bytes, not the longer escapes.
  for (std::string& l : lines) l = checker::shown_line(l.substr(0, shown_line_bytes));
  return lines;
}

std::vector<std::string> report_lines(const std::string& report) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t nl = std::min(report.find('\n', at), report.size());
    std::string line = report.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(checker::shown_line(line.substr(0, shown_line_bytes)));
    at = nl + 1;
  }
  return lines;
}

std::string file_head(const fs::path& p, const std::string& indent, bool keep_cr) {
  std::ifstream f(p, std::ios::binary);
  std::string text(static_cast<std::size_t>(head_bytes), '\0');
  f.read(text.data(), head_bytes);
  text.resize(static_cast<std::size_t>(f.gcount()));
  if (text.empty()) return indent + "(empty)\n";
  std::string out;
  std::size_t at = 0;
  for (std::size_t lines = 0; at < text.size() && lines < shown_head_lines; ++lines) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, nl - at);
    // Only a CR before a newline is dropped; one that ends the text without a newline stays.
    if (!keep_cr && nl < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    out += indent + checker::shown_line(line.substr(0, shown_line_bytes)) +
           (nl == text.size() ? "  (no line end)" : "") + "\n";
    at = nl + 1;
  }
  // After a last newline `at` equals the size, so exactly ten lines get no "...", and an eleventh
  // does.
  if (at < text.size()) out += indent + "...\n";
  return out;
}

}  // namespace judge
