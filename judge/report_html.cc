/*
 * Builds a whole HTML page from a judgement and returns it as one string, with its style sheet
 * inside; writing it anywhere is left to the caller. html_report joins the sections, each made by
 * a helper that only reads the judgement. Labels, test names, reasons and program output pass
 * through text() once, on their way into the markup, while fixed words and formatted numbers go in
 * as they are. The colour table ties the page together: style() makes a CSS rule from each entry,
 * and matrix() takes the legend's swatches and their order from it.
 */
#include "judge/report_html.h"

#include <algorithm>
#include <cstdio>

#include "checker/shown_line.h"
#include "judge/build_config.h"

namespace judge {

namespace {

// Each verdict's colour: a cell's background and its legend's swatch. None
// is a grey, which the edges of text and borders are drawn in.
struct Colour {
  Verdict verdict;
  const char* rgb;
};
// A verdict without an entry here would get neither a background nor a place in the legend, so a
// new verdict needs a line too.
const Colour colours[] = {
    {Verdict::accepted, "#b7e4b7"},
    {Verdict::wrong_answer, "#f4a6a6"},
    {Verdict::time_limit_exceeded, "#f7d57a"},
    {Verdict::memory_limit_exceeded, "#c9b3ec"},
    {Verdict::output_limit_exceeded, "#8fd3e8"},
    {Verdict::run_time_error, "#f2b27e"},
    {Verdict::compile_error, "#d9cfb8"},
};

// Cuts its result at 511 bytes; a cut could drop a closing tag, so only short pieces with numbers
// are made with it, and longer text is joined with +.
std::string format(const char* fmt, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// Text as HTML shows it: shown safely first (judge/report.h's rule), then
// the five characters HTML gives a meaning escaped.
std::string text(const std::string& raw) {
  std::string out;
  // One pass over the characters, so the & of an escape just added is not escaped again: a<b
  // becomes a&lt;b. Quotes are escaped because the result also goes into title attributes.
  for (char c : checker::shown_line(raw)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The name is used both as a CSS selector and in class attributes, unescaped, so short_name must
// give only characters that a class name can hold.
std::string verdict_class(Verdict v) { return std::string("v-") + short_name(v); }

std::string seconds(double s) { return format("%.2f s", s); }

std::string style() {
  // .bar is positioned so that the fill and the marks, which are absolute, take the percentages
  // that bar() gives them from the track and not from the page.
  std::string css =
      "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222;background:#fff}"
      "h1{font-size:1.4em;margin:0 0 .3em}h2{font-size:1.1em;margin:1.4em 0 .4em}"
      "table{border-collapse:collapse}th,td{border:1px solid #999;padding:.2em .4em;"
      "text-align:left;vertical-align:top}"
      "#matrix{table-layout:fixed}#matrix td{width:10.5em;white-space:nowrap}"
      "#matrix thead th{font-weight:normal;white-space:normal;overflow-wrap:anywhere}"
      "#matrix thead th b{display:block}.folder{color:#555;font-size:.85em}"
      "th.test{font-weight:normal;white-space:nowrap}"
      ".code{font-weight:bold}.time{float:right;font-variant-numeric:tabular-nums}"
      // The bar: the track spans 0 to the time limit times the safety
      // margin; the fill is the run's CPU time; one mark at the limit, a
      // dotted one at the limit over the margin.
      ".bar{display:block;position:relative;height:6px;margin-top:3px;background:#fff;"
      "border:1px solid #666}.fill{position:absolute;left:0;top:0;bottom:0;background:#333}"
      ".mark{position:absolute;top:-3px;bottom:-3px;border-left:2px solid #000}"
      ".mark.safe{border-left:2px dotted #000}"
      ".expected{color:#185c18}.mismatch{background:#c00000;color:#fff;font-weight:bold}"
      ".swatch{display:inline-block;width:1.2em;height:1em;border:1px solid #999;"
      "vertical-align:middle;margin:0 .3em 0 1em}"
      "pre{background:#f4f4f4;border-left:3px solid #999;padding:.3em .6em;margin:.2em 0 .8em}"
      ".warning{color:#8a4b00}";
  // Adds one background rule for each colour, shared by matrix cells, legend swatches and the
  // verdict column of the solutions table.
  for (const Colour& c : colours) {
    css.append(".").append(verdict_class(c.verdict)).append("{background:").append(c.rgb).append("}");
  }
  return css;
}

// A run's CPU time as a bar: the track spans 0 to `scale` seconds.
std::string bar(double cpu, double limit, double margin, double scale) {
  // A time as a share of the track, held at 100% so that a run past the scale fills the bar
  // without leaving it. With a limit of 2 s and a margin of 1.5 the scale is 3 s: 1 s of CPU fills
  // 33.3%, the limit's mark is at 66.7% and the dotted one, at 1.33 s, at 44.4%. The scale and the
  // margin must not be 0.
  auto at = [&](double s) { return format("%.1f%%", 100 * std::min(1.0, s / scale)); };
  return "<span class=\"bar\"><span class=\"fill\" style=\"width:" + at(cpu) +
         "\"></span><span class=\"mark\" style=\"left:" + at(limit) +
         "\"></span><span class=\"mark safe\" style=\"left:" + at(limit / margin) +
         "\"></span></span>";
}

std::string limits_table(const Judgement& j) {
  std::string rows;
  // Puts both strings in unescaped, which holds only while the rows are fixed words and numbers.
  auto row = [&](const std::string& what, const std::string& value) {
    rows += "<tr><th>" + what + "</th><td>" + value + "</td></tr>";
  };
  row("time limit (CPU)", seconds(j.limits.cpu_seconds));
  // A longer limit of 0 means that no solution ran under one, and the row is left out.
  if (j.longer_limit > 0) row("time_limit_exceeded solutions ran under", seconds(j.longer_limit));
  row("wall-clock cap", seconds(j.limits.wall_seconds));
  row("memory", format("%g MiB", static_cast<double>(j.limits.memory_bytes) / mib));
  row("output", format("%g MiB", static_cast<double>(j.limits.output_bytes) / mib));
  row("processes and threads", std::to_string(j.limits.processes));
  row("safety margin", format("%g", j.time_safety_margin));
  row("time multiplier", format("%g", j.time_multiplier));
  return "<table id=\"limits\">" + rows + "</table>";
}

std::string matrix(const Judgement& j) {
  // One scale for the whole table, so that bars can be compared between tests and solutions.
  double scale = j.limits.cpu_seconds * j.time_safety_margin;
  std::string h = "<table id=\"matrix\"><thead><tr><th>test</th>";
  for (const JudgedSolution& s : j.solutions) {
    std::size_t slash = s.label.rfind('/');
    // Keeps the slash, so that the rest of the label starts at the folder's length:
    // "accepted/a.cc" splits after 9 characters into "accepted/" and "a.cc". Without a slash the
    // folder is empty and the name is the whole label.
    std::string folder = slash == std::string::npos ? "" : s.label.substr(0, slash + 1);
    h += "<th class=\"solution\" title=\"" + text(s.label) + "\"><span class=\"folder\">" +
         text(folder) + "</span><b>" + text(s.label.substr(folder.size())) + "</b></th>";
  }
  h += "</tr></thead><tbody>";
  for (std::size_t t = 0; t < j.tests.size(); ++t) {
    h += "<tr><th class=\"test\">" + text(j.tests[t].name) + "</th>";
    for (const JudgedSolution& s : j.solutions) {
      // Runs are matched to tests by index alone, so each solution needs one for every test, in
      // the same order.
      const TestResult& r = s.runs[t];
      // The tooltip is gathered raw and escaped once, where the cell is written; escaping a part
      // of it earlier would show the escapes themselves.
      std::string title = words(r.verdict.verdict);
      if (!r.verdict.why.empty()) title += " (" + r.verdict.why + ")";
      std::string content = "<span class=\"code\">" + text(cell_code(r)) + "</span>";
      // A source that did not compile has no times to show, so its cell holds only the code.
      if (r.verdict.verdict != Verdict::compile_error) {
        title += format("; CPU %.2f s, wall %.2f s, %.1f MiB", r.end.cpu_seconds,
                        r.end.wall_seconds, static_cast<double>(r.end.peak_kib) / 1024);
        content += format(" <span class=\"time\">%.2f</span>", r.end.cpu_seconds) +
                   bar(r.end.cpu_seconds, j.limits.cpu_seconds, j.time_safety_margin, scale);
      }
      // What was expected and received appears only in the tooltip, which leaves the cell's width
      // alone.
      if (r.verdict.verdict == Verdict::wrong_answer) {
        title += "; expected \"" + r.verdict.expected + "\" received \"" + r.verdict.received + "\"";
      }
      h += "<td class=\"cell " + verdict_class(r.verdict.verdict) + "\" title=\"" + text(title) +
           "\">" + content + "</td>";
    }
    h += "</tr>";
  }
  h += "</tbody></table>";

  // The legend: the verdicts on the page, and how to read a bar.
  h += "<p class=\"legend\">";
  for (const Colour& c : colours) {
    // Looks through every run of every solution, so that the legend explains only colours that
    // occur in the table.
    bool seen = std::any_of(j.solutions.begin(), j.solutions.end(), [&](const JudgedSolution& s) {
      return std::any_of(s.runs.begin(), s.runs.end(),
                         [&](const TestResult& r) { return r.verdict.verdict == c.verdict; });
    });
    if (seen) {
      h += "<span class=\"swatch " + verdict_class(c.verdict) + "\"></span>" +
           short_name(c.verdict) + " " + words(c.verdict);
    }
  }
  // The figures come from the same values as the bars: a limit of 2 s and a margin of 1.5 give
  // 3.00 s, 2.00 s and 1.33 s.
  h += "</p><p>A cell: its verdict (RTE with its exit code or signal), its CPU time in "
       "seconds, and a bar from 0 to the time limit times the safety margin (" +
       seconds(scale) + "), marked at the time limit (" + seconds(j.limits.cpu_seconds) +
       ") and, dotted, at the limit over the margin (" +
       seconds(j.limits.cpu_seconds / j.time_safety_margin) +
       "), which accepted runs should stay under.</p>";
  return h;
}

std::string solutions_table(const Judgement& j) {
  std::string h = "<table id=\"solutions\"><thead><tr><th>solution</th>";
  // The same flag decides on these two columns here and in each row below; the tests must agree,
  // or cells slip under the wrong headings.
  if (j.folders) h += "<th>folder</th>";
  h += "<th>verdict</th>";
  if (j.folders) h += "<th>against its folder</th>";
  h += "<th>score</th><th>tests passed</th><th>slowest run</th></tr></thead><tbody>";
  for (const JudgedSolution& s : j.solutions) {
    h += "<tr><td>" + text(s.label) + "</td>";
    // A solution with no expected verdict gets an empty cell, which keeps the later ones in their
    // columns.
    if (j.folders) h += "<td>" + text(s.expected ? folder_name(*s.expected) : "") + "</td>";
    h += "<td class=\"" + verdict_class(s.verdict) + "\">" + words(s.verdict) + "</td>";
    if (j.folders) {
      h += s.as_expected() ? "<td class=\"expected\">as expected</td>"
                           : "<td class=\"mismatch\">MISMATCH</td>";
    }
    h += format("<td>%d/%d</td><td>%zu/%zu</td><td>%.2f s</td></tr>", s.score, s.full_score,
                s.passed, s.runs.size(), s.slowest);
  }
  return h + "</tbody></table>";
}

// Returns an empty string when there is no slowest accepted run, proposal or warning, and
// html_report then leaves the heading out too.
std::string time_limit(const Judgement& j) {
  std::string h;
  if (j.slowest_accepted) {
    const JudgedSolution& s = j.solutions[*j.slowest_accepted];
    h += "<p>Time limit " + seconds(j.limits.cpu_seconds) + "; the slowest accepted run takes " +
         seconds(s.slowest) + " (" + text(s.label) + ").</p>";
  }
  if (j.proposal) {
    const TimeProposal& p = *j.proposal;
    std::string limit = format("%g s", p.seconds);
    if (p.outcome == TimeProposal::Outcome::proposed) {
      h += "<p id=\"proposal\">Proposed time limit: <b>" + limit +
           format("</b>, the smallest whole seconds, at least %g times the slowest accepted run, "
                  "under which every solution keeps its folder's verdict, time_limit_exceeded "
                  "ones at %g times the limit.</p>",
                  j.time_multiplier, j.time_safety_margin);
    } else if (p.outcome == TimeProposal::Outcome::unconfirmed) {
      // The full stop is added here, so the reason should come without one; the same goes for the
      // warnings below.
      h += "<p id=\"proposal\">Proposed time limit: <b>" + limit + "</b>, not confirmed: " +
           text(p.why) + "; judge again with --time-limit " + format("%g", p.seconds) + ".</p>";
    } else {
      // Any outcome other than the two above ends here, and the proposal's seconds are not shown.
      h += "<p id=\"proposal\">Proposed time limit: none keeps every folder's verdict: " +
           text(p.why) + ".</p>";
    }
  }
  for (const std::string& w : j.warnings) h += "<p class=\"warning\">Warning: " + text(w) + ".</p>";
  return h;
}

std::string notes(const Judgement& j) {
  std::string h;
  for (const Note& n : j.notes) {
    const JudgedSolution& s = j.solutions[n.solution];
    // The test is optional: with one, the note tells of that run's standard error, otherwise of
    // the compiler's.
    if (n.test) {
      h += "<p>" + text(s.label) + " on " + text(j.tests[*n.test].name) + ", " +
           words(s.runs[*n.test].verdict.verdict) +
           (n.more ? format(" (and %zu more tests with standard error)", n.more) : "") +
           ", its standard error ends:</p>";
    } else {
      h += "<p>" + text(s.label) + ": compile error</p>";
    }
    h += "<pre>";
    // Inside <pre> the newline is what separates the lines, so each one carries its own.
    for (const std::string& l : n.lines) h += text(l) + "\n";
    h += "</pre>";
  }
  return h;
}

}  // namespace

std::string html_report(const Judgement& j) {
  // Made of counts and fixed words only, so it needs no escaping in the title or the heading:
  // "judge: 1 solution on 12 tests".
  std::string title = format("judge: %zu solution%s on %zu tests", j.solutions.size(),
                             j.solutions.size() == 1 ? "" : "s", j.tests.size());
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  title + "</title><style>" + style() + "</style></head><body>";
  // TASK_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  h += "<h1>" + title + "</h1><p id=\"setup\">sandbox: " + text(j.sandbox) +
       "; limits: " + text(j.holder) + "; judge " TASK_VERSION "</p>";
  h += limits_table(j);
  h += "<h2>Tests and solutions</h2>" + matrix(j);
  h += "<h2>Solutions</h2>" + solutions_table(j);
  // The section is built first and its heading added only when there is something under it; the
  // notes do the same.
  if (std::string t = time_limit(j); !t.empty()) h += "<h2>Time limit</h2>" + t;
  if (std::string n = notes(j); !n.empty()) h += "<h2>Notes</h2>" + n;
  return h + "</body></html>\n";
}

}  // namespace judge
