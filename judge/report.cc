/*
 * Lays out test results as plain text on standard output. The test line, compile errors, matrix
 * and summary are each built whole in a string and passed to print_text, which writes and flushes
 * it; only the progress display writes directly. Results are indexed by solution first and test
 * second, and the vectors given with them must run parallel. The print functions return whether
 * the write worked, except print_summary, which returns whether the verdicts were as expected and
 * reports a failed write through cannot_print.
 */
#include "judge/report.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "checker/shown_line.h"

namespace judge {

namespace {

// In seconds: a run of 1.00 s CPU time shows its wall time at 1.30 s but not at 1.20 s.
constexpr double shown_wall_gap = 0.25;
// Before each line a solution wrote, so that it cannot pass for judge's.
constexpr const char* error_indent = "    | ";
constexpr std::size_t legend_width = 80;  // seconds of wall time beyond CPU time worth showing

// The result is cut to 511 bytes. Arguments go to snprintf as they are, so a std::string must be
// passed as its c_str().
std::string format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

std::string seconds_text(double s) { return format("%.2f s", s); }

std::string verdict_text(const TestVerdict& v) {
  std::string text = words(v.verdict);
  if (!v.why.empty()) text += " (" + v.why + ")";
  return text;
}

}  // namespace

bool print_text(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // The flush brings a write error, such as a full disk, to light now instead of at exit. ferror
  // also catches an error left by an earlier write to the stream.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool print_test_line(const std::string& test, const TestResult& r) {
  // The widths are minimums: a longer name pushes the later columns to the right. The peak is kept
  // in KiB, so 1331 is shown as 1.3 MiB.
  std::string line = format("%-28s %-28s %2d  %5.2f s %6.1f MiB", checker::shown_line(test).c_str(),
                            verdict_text(r.verdict).c_str(), score(r.verdict.verdict),
                            r.end.cpu_seconds,
                            static_cast<double>(r.end.peak_kib) / 1024);
  if (r.end.wall_seconds - r.end.cpu_seconds > shown_wall_gap) {
    line += format("  (wall %.2f s)", r.end.wall_seconds);
  }
  if (r.verdict.verdict == Verdict::wrong_answer) {
    line += "  expected \"" + checker::shown_line(r.verdict.expected) + "\" received \"" +
            checker::shown_line(r.verdict.received) + "\"";
  }
  line += "\n";
  for (const std::string& l : r.error_tail) line += error_indent + l + "\n";
  return print_text(line);
}

bool print_compile_errors(const std::string& solution, const std::vector<std::string>& lines) {
  std::string text = "compile error: " + solution + "\n";
  for (const std::string& l : lines) text += error_indent + l + "\n";
  return print_text(text);
}

bool print_matrix(const std::vector<std::string>& tests,
                  const std::vector<std::string>& solutions,
                  const std::vector<std::vector<TestResult>>& results,
                  const std::vector<std::vector<std::string>>& compile_errors,
                  double time_limit, double longer_limit) {
  // The width of the heading "test", which the first column needs even when all test names are
  // shorter.
  std::size_t first = 4;
  std::vector<std::string> rows;
  for (const std::string& t : tests) rows.push_back(checker::shown_line(t));
  for (const std::string& t : rows) first = std::max(first, t.size());
  std::vector<std::size_t> width;
  // A column is headed by the solution's name without its folder; the
  // lines after the table give the whole names.
  std::vector<std::string> heads;
  for (const std::string& s : solutions) {
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so "sol.cc" stays whole while
    // "a/sol.cc" loses its folder.
    heads.push_back(checker::shown_line(s.substr(s.rfind('/') + 1)));
    // A cell takes 9 characters: a code padded to 3, a space and a time padded to 5.
    width.push_back(std::max<std::size_t>(heads.back().size(), 9));
  }
  std::string text = format("%-*s", static_cast<int>(first), "test");
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    // The last column gets width 0, which pads nothing, so short headings and cells leave no
    // blanks at the line's end.
    bool last = s + 1 == solutions.size();
    text += format("  %-*s", last ? 0 : static_cast<int>(width[s]), heads[s].c_str());
  }
  text += "\n";
  for (std::size_t t = 0; t < tests.size(); ++t) {
    text += format("%-*s", static_cast<int>(first), rows[t].c_str());
    for (std::size_t s = 0; s < solutions.size(); ++s) {
      // Read for every pair, so a solution that did not compile still needs a result for each
      // test.
      const TestResult& r = results[s][t];
      std::string cell = format("%-3s %5.2f", short_name(r.verdict.verdict), r.end.cpu_seconds);
      bool last = s + 1 == solutions.size();
      text += format("  %-*s", last ? 0 : static_cast<int>(width[s]), cell.c_str());
    }
    text += "\n";
  }
  // The legend, wrapped before legend_width.
  std::string legend = "cells: a verdict and the CPU time in seconds;";
  for (Verdict v : every_verdict()) {
    std::string item = format(" %s %s,", short_name(v), words(v));
    std::size_t line_start = legend.rfind('\n') == std::string::npos ? 0 : legend.rfind('\n') + 1;
    // The item's length is counted before it is added: with 75 characters on the current line and
    // an item of 10, the sum of 85 passes 80 and the item starts a new line.
    if (legend.size() - line_start + item.size() > legend_width) legend += "\n      ";
    legend += item;
  }
  // Each item ends in a comma; the last one's becomes the line's end.
  legend.back() = '\n';
  text += legend;
  if (longer_limit > 0) {
    text += "time_limit_exceeded solutions ran under the time limit (" +
            seconds_text(time_limit) + ") times the safety margin: " +
            seconds_text(longer_limit) + "\n";
  }
  std::string notes;
  for (std::size_t s = 0; s < solutions.size(); ++s) {
    if (!compile_errors[s].empty()) {
      notes += solutions[s] + ": compile error\n";
      for (const std::string& l : compile_errors[s]) notes += error_indent + l + "\n";
      continue;
    }
    // noted equal to tests.size() means that none is found yet. With error output on tests 2, 5
    // and 7, noted ends as 2 and more as 2.
    std::size_t noted = tests.size(), more = 0;
    for (std::size_t t = 0; t < tests.size(); ++t) {
      if (results[s][t].error_tail.empty()) continue;
      if (noted == tests.size()) {
        noted = t;
      } else {
        ++more;
      }
    }
    if (noted == tests.size()) continue;
    notes += solutions[s] + " on " + tests[noted] + ", " + words(results[s][noted].verdict.verdict) +
             (more ? format(" (and %zu more tests with standard error)", more) : "") +
             ", its standard error ends:\n";
    for (const std::string& l : results[s][noted].error_tail) notes += error_indent + l + "\n";
  }
  if (!notes.empty()) text += "notes:\n" + notes;
  return print_text(text);
}

bool print_summary(const std::vector<std::string>& labels,
                   const std::vector<Verdict>& expected,
                   const std::vector<std::vector<TestResult>>& results, double time_limit,
                   double safety_margin, bool& cannot_print) {
  bool all_as_expected = true;
  // Negative means no accepted solution yet, so that even one whose slowest run took 0 s is
  // recorded.
  double slowest_accepted = -1;
  std::string slowest_accepted_label;
  std::string text;
  for (std::size_t s = 0; s < labels.size(); ++s) {
    std::vector<TestVerdict> verdicts;
    int total = 0;
    double slowest = 0;
    for (const TestResult& r : results[s]) {
      verdicts.push_back(r.verdict);
      total += score(r.verdict.verdict);
      slowest = std::max(slowest, r.end.cpu_seconds);
    }
    Verdict got = submission_verdict(verdicts);
    bool as_expected = got == expected[s];
    all_as_expected = all_as_expected && as_expected;
    text += format("%-36s %4d/%-4zu %-22s %-10s slowest %s\n",
                   checker::shown_line(labels[s]).c_str(), total,
                   static_cast<std::size_t>(full_score) * results[s].size(), words(got),
                   as_expected ? "as expected" : "MISMATCH", seconds_text(slowest).c_str());
    if (!as_expected) {
      text += "  its folder says " + std::string(words(expected[s])) + "\n";
    }
    // Only a solution that both should be and was accepted says how much time a right answer
    // needs. On a tie the earlier label stays.
    if (expected[s] == Verdict::accepted && got == Verdict::accepted &&
        slowest > slowest_accepted) {
      slowest_accepted = slowest;
      slowest_accepted_label = labels[s];
    }
    // (One that never ran, for a compile error, says nothing of the limit.)
    if (expected[s] == Verdict::time_limit_exceeded && got != Verdict::compile_error &&
        slowest <= time_limit * safety_margin) {
      bool capped = false;
      for (const TestResult& r : results[s]) {
        // A run killed at the wall cap may have used little CPU time, for instance by sleeping, so
        // its small figure does not show that it ends in time. One such run is enough to withhold
        // the warning.
        capped = capped || r.end.how == RunEnd::How::wall_cap;
      }
      if (!capped) {
        text += "warning: " + checker::shown_line(labels[s]) + " ends within the time limit times the " +
                "safety margin (" + seconds_text(time_limit * safety_margin) +
                "): its slowest run takes " + seconds_text(slowest) + "\n";
      }
    }
  }
  if (slowest_accepted >= 0) {
    text += "time limit " + seconds_text(time_limit) + ": slowest accepted run " +
            seconds_text(slowest_accepted) + " (" + checker::shown_line(slowest_accepted_label) +
            ")\n";
    // With a limit of 2 s and a margin of 1.5, a slowest run of 1.5 s needs 2.25 s and is warned
    // about; 1.3 s needs 1.95 s and is not.
    if (slowest_accepted * safety_margin > time_limit) {
      text += format("warning: the time limit leaves less than the safety margin (%gx) above "
                     "the slowest accepted run\n", safety_margin);
    }
  }
  // The flag is only ever raised here, so the caller must set it beforehand. If it is already
  // true, the summary is not written at all.
  cannot_print = cannot_print || !print_text(text);
  return all_as_expected;
}

void show_progress(std::size_t done, std::size_t total) {
  if (!isatty(STDOUT_FILENO)) return;
  if (done >= total) {
    // Goes back to the start of the line and erases to its end, so that what is printed next
    // starts on an empty line.
    std::fputs("\r\033[K", stdout);
  } else {
    std::printf("\r[%3zu/%zu runs done]", done, total);
  }
  // The progress text has no newline, so a line-buffered terminal stream would hold it back.
  std::fflush(stdout);
}

}  // namespace judge
