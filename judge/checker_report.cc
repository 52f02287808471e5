/*
 * Accepts only the two exact shapes of a checker's report, a full score or a mismatch; anything
 * else returns the defaults, with compared false.
 */
#include "judge/checker_report.h"

#include <vector>

#include "facts/contract.h"

namespace judge {

namespace {

constexpr int checker_compared = facts::checker_compared;

// Drops text after the last CR LF, so the caller checks the ending first. "a\r\n\r\n" gives "a"
// and "".
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

}  // namespace

CheckerReport read_checker_report(const std::string& output, int exit_status) {
  CheckerReport r;
  if (exit_status != checker_compared) return r;
  // Every line the checker writes ends in CR LF, the last one too.
  bool ends_well = output.size() >= 2 && output.compare(output.size() - 2, 2, "\r\n") == 0;
  if (!ends_well) return r;
  std::vector<std::string> lines = crlf_lines(output);
  if (lines.size() == 2 && lines[0] == std::to_string(facts::full_score) &&
      lines[1] == facts::checker_correct) {
    r.compared = r.correct = true;
  } else if (lines.size() == 4 && lines[0] == "0" && lines[1] == facts::checker_incorrect) {
    // Both lines may be empty, so compared without correct marks a mismatch, not their text.
    r.compared = true;
    r.expected = lines[2];
    r.received = lines[3];
  }
  return r;
}

}  // namespace judge
