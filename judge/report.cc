/*
 * Turns one test's result or a whole judgement into plain text on standard output. Each print
 * function gathers its full text in one string and returns what print_text makes of it, so a
 * failed write reaches the caller. print_matrix measures its cells before it lays out a row, and
 * pairs runs with tests by index, so a solution's runs must stand in the order of the judgement's
 * tests. show_progress writes directly, over its own line, and reports nothing.
 */
#include "judge/report.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "checker/shown_line.h"

namespace judge {

namespace {

// In seconds: 0.10 s of CPU and 0.30 s of wall time differ by 0.20 and show no wall time, while
// 0.40 s of wall time would be shown.
constexpr double shown_wall_gap = 0.25;
// Before each line a solution wrote, so that it cannot pass for judge's.
constexpr const char* error_indent = "    | ";
// Counts characters in a line of the legend, the indent of a continued line included.
constexpr std::size_t legend_width = 80;  // seconds of wall time beyond CPU time worth showing

// A result longer than 511 bytes is cut there, so text of any length, such as standard error
// lines, is appended with + instead.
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

// The flush makes a buffered write fail here rather than at exit. The stream's error flag stays
// set, so after one failed write every later call returns false too, unless something clears it.
bool print_text(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool print_test_line(const std::string& test, const TestResult& r) {
  // The widths pad but do not cut: a longer name or verdict pushes the rest of its line to the
  // right.
  std::string line = format("%-28s %-28s %2d", checker::shown_line(test).c_str(),
                            verdict_text(r.verdict).c_str(), score(r.verdict.verdict));
  // A source that did not compile never ran: no time, no memory.
  if (r.verdict.verdict == Verdict::compile_error) return print_text(line + "\n");
  line += format("  %5.2f s %6.1f MiB", r.end.cpu_seconds,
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

bool print_matrix(const Judgement& j) {
  // The length of the heading "test", the least the first column can be.
  std::size_t first = 4;
  std::vector<std::string> rows;
  for (const JudgedTest& t : j.tests) rows.push_back(checker::shown_line(t.name));
  for (const std::string& t : rows) first = std::max(first, t.size());
  // A column is headed by the solution's name without its folder, unless
  // another solution has that name too; the lines after the table give
  // the whole names.
  auto name = [](const std::string& label) { return label.substr(label.rfind('/') + 1); };
  std::vector<std::string> heads;
  for (const JudgedSolution& s : j.solutions) {
    bool shared = std::count_if(j.solutions.begin(), j.solutions.end(), [&](const JudgedSolution& o) {
                    return name(o.label) == name(s.label);
                  }) > 1;
    heads.push_back(checker::shown_line(shared ? s.label : name(s.label)));
  }
  // Each cell: its code, padded to the column's longest, and the CPU time
  // (none for a source that never ran).
  std::vector<std::vector<std::string>> cells(j.solutions.size());
  std::vector<std::size_t> width;
  for (std::size_t s = 0; s < j.solutions.size(); ++s) {
    std::size_t code_width = 3;
    for (const TestResult& r : j.solutions[s].runs) {
      code_width = std::max(code_width, cell_code(r).size());
    }
    // 9 is the narrowest cell: a code of 3, a space and a time of 5. A code of 6 makes 6 + 1 + 5 =
    // 12 and widens the column below.
    width.push_back(std::max<std::size_t>(heads[s].size(), 9));
    for (const TestResult& r : j.solutions[s].runs) {
      std::string time = r.verdict.verdict == Verdict::compile_error
                             ? format("%5s", "-")
                             : format("%5.2f", r.end.cpu_seconds);
      cells[s].push_back(format("%-*s %s", static_cast<int>(code_width), cell_code(r).c_str(),
                                time.c_str()));
      width[s] = std::max(width[s], cells[s].back().size());
    }
  }
  std::string text = format("%-*s", static_cast<int>(first), "test");
  for (std::size_t s = 0; s < j.solutions.size(); ++s) {
    // The last column gets width 0, which pads nothing, so lines do not end in spaces.
    bool last = s + 1 == j.solutions.size();
    text += format("  %-*s", last ? 0 : static_cast<int>(width[s]), heads[s].c_str());
  }
  text += "\n";
  for (std::size_t t = 0; t < j.tests.size(); ++t) {
    text += format("%-*s", static_cast<int>(first), rows[t].c_str());
    for (std::size_t s = 0; s < j.solutions.size(); ++s) {
      bool last = s + 1 == j.solutions.size();
      // Needs a run for each test in every solution, also in one that did not compile.
      text += format("  %-*s", last ? 0 : static_cast<int>(width[s]), cells[s][t].c_str());
    }
    text += "\n";
  }
  // The legend, wrapped before legend_width.
  std::string legend = "cells: a verdict and the CPU time in seconds;";
  for (Verdict v : every_verdict()) {
    std::string item = format(" %s %s%s,", short_name(v), words(v),
                              v == Verdict::run_time_error ? " (its exit code or signal)" : "");
    // Where the current line begins, 0 until the first wrap. With 70 characters on the line, an
    // item of 12 makes 82, over 80, and starts a new line.
    std::size_t line_start = legend.rfind('\n') == std::string::npos ? 0 : legend.rfind('\n') + 1;
    if (legend.size() - line_start + item.size() > legend_width) legend += "\n      ";
    legend += item;
  }
  // Each item ends in a comma; the last one's becomes the line's end.
  legend.back() = '\n';
  text += legend;
  if (j.longer_limit > 0) {
    text += "time_limit_exceeded solutions ran under the time limit (" +
            seconds_text(j.limits.cpu_seconds) + ") times the safety margin: " +
            seconds_text(j.longer_limit) + "\n";
  }
  std::string notes;
  for (const Note& n : j.notes) {
    const JudgedSolution& s = j.solutions[n.solution];
    // A note without a test is about the solution's compilation; one with a test holds the index
    // of both its row and its run.
    if (!n.test) {
      notes += checker::shown_line(s.label) + ": compile error\n";
    } else {
      notes += checker::shown_line(s.label) + " on " + rows[*n.test] + ", " +
               words(s.runs[*n.test].verdict.verdict) +
               (n.more ? format(" (and %zu more tests with standard error)", n.more) : "") +
               ", its standard error ends:\n";
    }
    for (const std::string& l : n.lines) notes += error_indent + l + "\n";
  }
  if (!notes.empty()) text += "notes:\n" + notes;
  return print_text(text);
}

bool print_summary(const Judgement& j) {
  std::string text;
  for (const JudgedSolution& s : j.solutions) {
    text += format("%-36s %4d/%-4d %-22s %-10s slowest %s\n", checker::shown_line(s.label).c_str(),
                   s.score, s.full_score, words(s.verdict),
                   s.as_expected() ? "as expected" : "MISMATCH", seconds_text(s.slowest).c_str());
    // Reading expected here relies on as_expected() being true for a solution that has no expected
    // verdict.
    if (!s.as_expected()) text += "  its folder says " + std::string(words(*s.expected)) + "\n";
  }
  // Holds an index into the solutions, and is empty when there is no such run to name.
  if (j.slowest_accepted) {
    const JudgedSolution& s = j.solutions[*j.slowest_accepted];
    text += "time limit " + seconds_text(j.limits.cpu_seconds) + ": slowest accepted run " +
            seconds_text(s.slowest) + " (" + checker::shown_line(s.label) + ")\n";
  }
  for (const std::string& w : j.warnings) text += "warning: " + checker::shown_line(w) + "\n";
  if (j.proposal) {
    const TimeProposal& p = *j.proposal;
    // %g drops needless zeros: 2 seconds show as "2 s", where seconds_text gives "2.00 s".
    std::string limit = format("%g s", p.seconds);
    switch (p.outcome) {
      case TimeProposal::Outcome::proposed:
        text += "proposed time limit: " + limit + format(
                    " (whole seconds, at least %gx the slowest accepted run; every folder's "
                    "verdict kept, time_limit_exceeded ones at %gx it)\n",
                    j.time_multiplier, j.time_safety_margin);
        break;
      case TimeProposal::Outcome::unconfirmed:
        text += "proposed time limit: " + limit + ", not confirmed: " +
                checker::shown_line(p.why) + "; judge again with --time-limit " +
                format("%g", p.seconds) + "\n";
        break;
      case TimeProposal::Outcome::impossible:
        text += "proposed time limit: none keeps every folder's verdict: " +
                checker::shown_line(p.why) + "\n";
        break;
    }
  }
  return print_text(text);
}

bool print_solution_summary(const Judgement& j) {
  // at() throws std::out_of_range when there is no solution, so the caller must have one.
  const JudgedSolution& s = j.solutions.at(0);
  return print_text(format("score: %d/%d  %s  %zu/%zu tests passed\n", s.score, s.full_score,
                           words(s.verdict), s.passed, s.runs.size()));
}

void show_progress(std::size_t done, std::size_t total) {
  if (!isatty(STDOUT_FILENO)) return;
  // A total of 0 lands here as well and just clears the line.
  if (done >= total) {
    std::fputs("\r\033[K", stdout);
  } else {
    std::printf("\r[%3zu/%zu runs done]", done, total);
  }
  // Without a newline the text could stay in the buffer, so it is pushed out at once. A failure
  // here is not returned, but print_text sees the stream's error flag later.
  std::fflush(stdout);
}

}  // namespace judge
