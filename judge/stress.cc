#include "judge/stress.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "checker/shown_line.h"
#include "judge/report.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

// Tests per batch, per parallel run: enough to keep every run slot busy,
// few enough that little is run past a failed test.
constexpr std::size_t batch_per_job = 4;
// How much of a file is shown: its first lines, each cut at a width.
constexpr std::size_t shown_lines = 10;
constexpr std::size_t shown_line_bytes = 200;
constexpr std::streamsize shown_bytes = 64 * 1024;
// Before each line of a file's, so that it cannot pass for judge's.
constexpr const char* indent = "    | ";

std::string test_name(std::uint64_t seed) { return "stress-" + std::to_string(seed); }

// The first line of a file, for quoting a tool's message.
std::string first_line(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string line;
  std::getline(f, line);
  return checker::shown_line(line.substr(0, shown_line_bytes));
}

// The first lines of a file, indented, every byte outside printable ASCII
// as \xHH. An output's lines are shown without the CR of a CR LF end, which
// the checker does not compare; an input's keep theirs, since how a
// test's lines end is part of the test.
std::string shown_file(const fs::path& p, bool output) {
  std::ifstream f(p, std::ios::binary);
  std::string text(static_cast<std::size_t>(shown_bytes), '\0');
  f.read(text.data(), shown_bytes);
  text.resize(static_cast<std::size_t>(f.gcount()));
  if (text.empty()) return indent + std::string("(empty)\n");
  std::string out;
  std::size_t at = 0, lines = 0;
  for (; at < text.size() && lines < shown_lines; ++lines) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, nl - at);
    if (output && nl < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    out += indent + checker::shown_line(line.substr(0, shown_line_bytes)) +
           (nl == text.size() ? "  (no line end)" : "") + "\n";
    at = nl + 1;
  }
  if (at < text.size()) out += indent + std::string("...\n");
  return out;
}

// Writes the tests of seeds first..first+count-1 into `folder` with the
// generator, all in the pool.
std::string generate(Pool& pool, const StressPlan& plan, std::uint64_t first, std::size_t count,
                     const fs::path& folder, const WorkFolder& work, std::vector<Test>& tests) {
  std::map<std::size_t, std::size_t> runs;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t seed = first + i;
    Test t;
    t.name = test_name(seed);
    t.input = folder / (t.name + ".in");
    tests.push_back(t);
    runs[pool.add(trusted_run({plan.generator, std::to_string(seed)}, "/dev/null", t.input,
                              work / (t.name + ".generator")))] = i;
  }
  std::map<std::size_t, std::string> failures;  // the first in seed order is named
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    if (std::string full = work.full(); !full.empty()) return full;
    if (end.how == RunEnd::How::exited && end.code == 0) continue;
    std::size_t i = runs[id];
    std::string why = first_line(work / (tests[i].name + ".generator"));
    failures[i] = "the generator " + checker::shown_line(plan.generator) + " fails on seed " +
                  std::to_string(first + i) + " (" + describe(end) + ")" +
                  (why.empty() ? "" : ": " + why);
  }
  return failures.empty() ? "" : failures.begin()->second;
}

// Copies the failed test and kelmo's answer into the save folder.
std::string save(const StressPlan& plan, const Test& t, std::string& saved) {
  std::error_code ec;
  fs::create_directories(plan.save, ec);
  fs::path in = fs::path(plan.save) / (t.name + ".in"), ans = fs::path(plan.save) / (t.name + ".ans");
  for (const auto& [from, to] : {std::pair{t.input, in}, std::pair{t.answer, ans}}) {
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return "--save: cannot save the test as " + checker::shown_line(to.string()) + ": " +
             ec.message();
    }
  }
  saved = "saved as " + checker::shown_line(in.string()) + " and " +
          checker::shown_line(ans.string()) + "\n";
  return "";
}

}  // namespace

std::string stress(Pool& pool, const StressPlan& plan, const Solution& solution, const Jury& jury,
                   const std::optional<Sandbox>& sandbox, const Limits& limits,
                   const WorkFolder& work, bool& failed, bool& cannot_print) {
  failed = false;
  if (!solution.compile_errors.empty()) {
    failed = true;
    return "";  // the caller has shown the compiler's lines
  }
  const std::size_t batch = std::max<std::size_t>(16, batch_per_job * static_cast<std::size_t>(pool.jobs()));
  const fs::path folder = work / "generated";
  // Each run's output and error, kept for the failed test's sake.
  const std::string keep = plan.keep.empty() ? (work / "kept").string() : plan.keep;
  std::string label = solution.label;
  std::replace(label.begin(), label.end(), '/', '-');
  const fs::path kept = fs::path(keep) / label;

  for (std::uint64_t done = 0; done < plan.tests && !cannot_print;) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(batch, plan.tests - done));
    std::uint64_t first = plan.first_seed + done;
    std::error_code ec;
    fs::create_directory(folder, ec);
    std::vector<Test> tests;
    std::string error = generate(pool, plan, first, count, folder, work, tests);
    if (pool.stop_signal()) return "";
    if (!error.empty()) return error;
    error = prepare_tests(pool, tests, jury, work);
    if (pool.stop_signal()) return "";
    if (!error.empty()) {
      return "a generated test is not fair (" + checker::shown_line(plan.generator) + " " +
             std::to_string(first) + ".." + std::to_string(first + count - 1) + "): " + error;
    }
    std::vector<std::vector<TestResult>> results;
    error = judge_all(pool, Mode::stress, {solution}, tests, jury, sandbox, limits, work, keep,
                      results, cannot_print);
    if (pool.stop_signal() || cannot_print) return "";
    if (!error.empty()) return error;
    done += count;
    show_progress(static_cast<std::size_t>(done), static_cast<std::size_t>(plan.tests));

    for (std::size_t t = 0; t < tests.size(); ++t) {
      const TestResult& r = results[0][t];
      if (r.verdict.verdict == Verdict::accepted) continue;
      failed = true;
      std::uint64_t seed = first + t;
      show_progress(1, 1);
      std::string text = "stress: the test of seed " + std::to_string(seed) + " (" +
                         std::to_string(seed - plan.first_seed + 1) + " of " +
                         std::to_string(plan.tests) + ") fails: " + words(r.verdict.verdict) +
                         (r.verdict.why.empty() ? "" : " (" + r.verdict.why + ")") + "\n";
      text += "its input (" + checker::shown_line(plan.generator) + " " + std::to_string(seed) +
              "):\n" + shown_file(tests[t].input, false);
      text += "kelmo's answer:\n" + shown_file(tests[t].answer, true);
      text += "the solution's output:\n" + shown_file(kept / (tests[t].name + ".out"), true);
      if (r.checker_words.empty()) {
        text += "the checker: not run, the run was judged " +
                std::string(words(r.verdict.verdict)) + " before it\n";
      } else {
        text += "the checker:\n";
        for (const std::string& l : r.checker_words) text += indent + l + "\n";
      }
      if (!r.error_tail.empty()) {
        text += "its standard error ends:\n";
        for (const std::string& l : r.error_tail) text += indent + l + "\n";
      }
      if (!plan.save.empty()) {
        std::string saved;
        if (std::string why = save(plan, tests[t], saved); !why.empty()) return why;
        text += saved;
      }
      cannot_print = !print_text(text);
      return "";
    }
    // The batch passed: its files go, so that the work folder stays small.
    for (const Test& t : tests) {
      for (const char* what : {".ans", ".validator", ".kelmo", ".generator"}) {
        fs::remove(work / (t.name + what), ec);
      }
    }
    fs::remove_all(folder, ec);
    if (plan.keep.empty()) fs::remove_all(keep, ec);
  }
  if (!cannot_print) {
    cannot_print = !print_text("stress: " + std::to_string(plan.tests) + " tests, seeds " +
                               std::to_string(plan.first_seed) + " to " +
                               std::to_string(plan.first_seed + plan.tests - 1) +
                               ", all accepted\n");
  }
  return "";
}

}  // namespace judge
