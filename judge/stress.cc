/*
 * Takes seeds in batches through three steps, each needing the files of the one before: generate
 * writes the inputs, prepare_tests checks and answers them, and judge_all runs the solution and
 * fills in the results. stress then scans the results in seed order. At the first test not
 * accepted it prints a report and returns; otherwise it deletes the batch's files and goes on to
 * the next seeds.
 */
#include "judge/stress.h"

#include <algorithm>
#include <map>

#include "checker/shown_line.h"
#include "judge/report.h"
#include "judge/shown_output.h"
#include "judge/test_preparation.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

// Tests per batch, per parallel run: enough to keep every run slot busy,
// few enough that little is run past a failed test.
constexpr std::size_t batch_per_job = 4;
// Before each line of a file's, so that it cannot pass for judge's.
constexpr const char* indent = "    | ";

std::string shown(const std::string& s) { return checker::shown_line(s); }

std::string test_name(std::uint64_t seed) { return "stress-" + std::to_string(seed); }

// Writes the tests of seeds first..first+count-1 into `folder` with the
// generator, all in the pool.
Error generate(Pool& pool, const StressPlan& plan, std::uint64_t first, std::size_t count,
               const fs::path& folder, const WorkFolder& work, std::vector<Test>& tests) {
  // The pool hands back a run's id, not its test; this map leads from the id to the test's index
  // in the batch, whatever order the runs end in.
  std::map<std::size_t, std::size_t> runs;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t seed = first + i;
    Test t;
    t.name = test_name(seed);
    t.input = folder / (t.name + ".in");
    tests.push_back(t);
    // The seed is the generator's only argument and decides the test's name too. If the run fails,
    // the first line of its ".generator" file is quoted as the reason.
    runs[pool.add(trusted_run({plan.generator, std::to_string(seed)}, "/dev/null", t.input,
                              work.test_file(t.name, ".generator")))] = i;
  }
  std::map<std::size_t, std::string> failures;  // the first in seed order is named
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    // Asked before the run's own end is looked at, so that an error of the work folder is returned
    // as such and not blamed on the generator.
    if (Error full = work.full()) return full;
    if (end.how == RunEnd::How::exited && end.code == 0) continue;
    std::size_t i = runs[id];
    std::string why = first_line(work.test_file(tests[i].name, ".generator"));
    failures[i] = "the generator " + shown(plan.generator) + " fails on seed " +
                  std::to_string(first + i) + " (" + describe(end) + ")" +
                  (why.empty() ? "" : ": " + why);
  }
  if (Error e = pool.error()) return e;
  // The map is ordered by index, so its first entry is the lowest failing seed. With `first` 5,
  // failures met at seed 8 and then seed 6 are stored under 3 and 1, and seed 6 is named.
  return failures.empty() ? Error() : Error(failures.begin()->second);
}

// Copies the failed test and kelmo's answer into the save folder.
Error save(const StressPlan& plan, const Test& t, std::string& saved) {
  std::error_code ec;
  fs::create_directories(plan.save, ec);
  fs::path in = fs::path(plan.save) / (t.name + ".in"), ans = fs::path(plan.save) / (t.name + ".ans");
  // An error from creating the folder is carried into this loop: the copy is skipped and the error
  // returned with the input's target path. A pair saved earlier under the same seed is
  // overwritten.
  for (const auto& [from, to] : {std::pair{t.input, in}, std::pair{t.answer, ans}}) {
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      return Error("--save: cannot save the test as " + shown(to) + ": " + ec.message());
    }
  }
  saved = "saved as " + shown(in) + " and " + shown(ans) + "\n";
  return {};
}

}  // namespace

Error stress(Pool& pool, const StressPlan& plan, const Solution& solution, const Jury& jury,
             const Containment& containment, const Limits& limits, const WorkFolder& work,
             bool& failed, bool& cannot_print) {
  failed = false;
  if (!solution.compile_errors.empty()) {
    // A solution that did not compile counts as failed, not as an Error, and no test is generated
    // for it.
    failed = true;
    return {};  // the caller has shown the compiler's lines
  }
  // At least 16 tests, however few the jobs: 2 jobs would give 8 and get 16, while 8 jobs give 32.
  const std::size_t batch = std::max<std::size_t>(16, batch_per_job * static_cast<std::size_t>(pool.jobs()));
  const fs::path folder = work / "generated";
  // Each run's output and error, kept for the failed test's sake.
  const std::string keep = plan.keep.empty() ? (work / "kept").string() : plan.keep;
  // A label such as "a/b.cc" becomes "a-b.cc", one folder name under `keep`. It has to match the
  // folder judge_all writes to, as the failed test's output is read from there.
  std::string label = solution.label;
  std::replace(label.begin(), label.end(), '/', '-');
  const fs::path kept = fs::path(keep) / label;

  for (std::uint64_t done = 0; done < plan.tests && !cannot_print;) {
    // The last batch may be shorter: 50 tests in batches of 16 run as 16, 16, 16 and 2, and from
    // first seed 1 the last two have seeds 49 and 50.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(batch, plan.tests - done));
    std::uint64_t first = plan.first_seed + done;
    std::error_code ec;
    // Made anew for each batch, since a batch that passes removes it at its end.
    fs::create_directory(folder, ec);
    std::vector<Test> tests;
    Error error = generate(pool, plan, first, count, folder, work, tests);
    // The stop signal is looked at before the error after each step, so that an interrupted run is
    // not reported as a fault of the generator, the tests or the solution.
    if (pool.stop_signal()) return {};
    if (error) return error;
    error = prepare_tests(pool, tests, jury, work);
    if (pool.stop_signal()) return {};
    if (error) {
      return error.under("a generated test is not fair (" + shown(plan.generator) + " " +
                         std::to_string(first) + ".." + std::to_string(first + count - 1) + ")");
    }
    std::vector<std::vector<TestResult>> results;
    error = judge_all(pool, Mode::stress, {solution}, tests, jury, containment, limits, work, keep,
                      results, cannot_print);
    if (pool.stop_signal() || cannot_print) return {};
    if (error) return error;
    done += count;
    show_progress(static_cast<std::size_t>(done), static_cast<std::size_t>(plan.tests));

    for (std::size_t t = 0; t < tests.size(); ++t) {
      // Only one solution was passed to judge_all, so its results are row 0, with one entry per
      // test in the order of `tests`; index t therefore also gives the seed, first + t.
      const TestResult& r = results[0][t];
      if (r.verdict.verdict == Verdict::accepted) continue;
      failed = true;
      std::uint64_t seed = first + t;
      show_progress(1, 1);
      // The place in the plan counts from 1 across batches: with first seed 100, seed 117 is the
      // 18th test.
      std::string text = "stress: the test of seed " + std::to_string(seed) + " (" +
                         std::to_string(seed - plan.first_seed + 1) + " of " +
                         std::to_string(plan.tests) + ") fails: " + words(r.verdict.verdict) +
                         (r.verdict.why.empty() ? "" : " (" + r.verdict.why + ")") + "\n";
      text += "its input (" + shown(plan.generator) + " " + std::to_string(seed) + "):\n" +
              file_head(tests[t].input, indent, true);
      text += "kelmo's answer:\n" + file_head(tests[t].answer, indent, false);
      text += "the solution's output:\n" + file_head(kept / (tests[t].name + ".out"), indent, false);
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
      // Saved before anything is printed, so that the one text can also name the saved files.
      if (!plan.save.empty()) {
        std::string saved;
        if (Error e = save(plan, tests[t], saved)) return e;
        text += saved;
      }
      cannot_print = !print_text(text);
      // Returning here skips the clean-up below, so the failed batch's files stay in place.
      return {};
    }
    // The batch passed: its files go, so that the work folder stays small.
    for (const Test& t : tests) {
      // The inputs are not listed because they lie in `folder`, which is removed whole below. A
      // further kind of file per test would need its ending added here, or it would pile up over
      // the batches.
      for (const char* what : {".ans", ".validator", ".kelmo", ".generator"}) {
        fs::remove(work.test_file(t.name, what), ec);
      }
    }
    fs::remove_all(folder, ec);
    // Only judge's own folder of outputs is emptied between batches; one named by the plan is left
    // with all its outputs.
    if (plan.keep.empty()) fs::remove_all(keep, ec);
  }
  if (!cannot_print) {
    // Reached only when no test failed. The range includes both ends: 10 tests from seed 5 are
    // seeds 5 to 14.
    cannot_print = !print_text("stress: " + std::to_string(plan.tests) + " tests, seeds " +
                               std::to_string(plan.first_seed) + " to " +
                               std::to_string(plan.first_seed + plan.tests - 1) +
                               ", all accepted\n");
  }
  return {};
}

}  // namespace judge
