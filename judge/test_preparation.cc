/*
 * Puts a validator run and a kelmo run for each test into one pool, then reads their ends back in
 * whatever order they come, using the run's id to find its test. Faults of the tests are gathered
 * by test index and reported once the pool is drained. If there are none, a second round in the
 * same pool runs the checker on the tests that bring an answer file; it needs the first round
 * finished, since it reads the answers kelmo wrote.
 */
#include "judge/test_preparation.h"

#include <map>

#include "checker/shown_line.h"
#include "facts/contract.h"
#include "judge/checker_report.h"
#include "judge/shown_output.h"

namespace judge {

namespace {

constexpr int validator_valid = facts::validator_valid;
constexpr int validator_invalid = facts::validator_invalid;

std::string shown(const std::string& s) { return checker::shown_line(s); }

// Each test's own answer file against kelmo's answer, by the task's
// checker: the answer file in the place of the answer, kelmo's in that of
// the output.
Error check_answer_files(Pool& pool, std::vector<Test>& tests, const Jury& jury,
                         const WorkFolder& work) {
  std::map<std::size_t, std::size_t> agreements;  // a run's id: its test
  for (std::size_t t = 0; t < tests.size(); ++t) {
    if (tests[t].answer_file.empty()) continue;
    agreements[pool.add(trusted_run({jury.checker, tests[t].input.string(),
                                     tests[t].answer.string(), tests[t].answer_file.string()},
                                    "/dev/null", work.test_file(tests[t].name, ".agree"),
                                    "/dev/null"))] = t;
  }
  // Ordered by test index, so begin() is the first faulty test however the runs ended.
  std::map<std::size_t, std::string> disagreeing;  // by test
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    if (Error full = work.full()) return full;
    const Test& t = tests[agreements[id]];
    std::string report = file_text(work.test_file(t.name, ".agree"));
    // For a signaled run end.code is the signal's number, which must not be read as an exit code;
    // -1 is passed instead.
    CheckerReport c = read_checker_report(report, end.how == RunEnd::How::exited ? end.code : -1);
    if (!c.compared) {
      disagreeing[agreements[id]] = "the checker reports an error on the answer file " +
                                    shown(t.answer_file) + " (" + describe(end) + "): " +
                                    shown(report);
    } else if (!c.correct) {
      disagreeing[agreements[id]] = "the answer file " + shown(t.answer_file) + " of test " +
                                    shown(t.name) + " is not kelmo's answer: it says \"" +
                                    shown(c.expected) + "\", kelmo \"" + shown(c.received) +
                                    "\"";
    }
  }
  if (Error e = pool.error()) return e;
  if (!disagreeing.empty()) return Error(disagreeing.begin()->second);
  // The swap waits until no answer file disagrees; the checker runs above needed t.answer to be
  // kelmo's own output.
  for (Test& t : tests) {
    if (!t.answer_file.empty()) t.answer = t.answer_file;
  }
  return {};
}

}  // namespace

Error prepare_tests(Pool& pool, std::vector<Test>& tests, const Jury& jury,
                          const WorkFolder& work) {
  std::map<std::size_t, std::size_t> validations, answers;  // a run's id: its test
  for (std::size_t t = 0; t < tests.size(); ++t) {
    // Set before the runs are added, as kelmo's run writes its output to this path.
    tests[t].answer = work.test_file(tests[t].name, ".ans");
    validations[pool.add(trusted_run({jury.validator}, tests[t].input, "/dev/null",
                                     work.test_file(tests[t].name, ".validator")))] = t;
    // Added without waiting for the validator, so kelmo may run on a test that turns out invalid.
    answers[pool.add(trusted_run({jury.kelmo}, tests[t].input, tests[t].answer,
                                 work.test_file(tests[t].name, ".kelmo")))] = t;
  }
  std::map<std::size_t, std::string> invalid, unanswered;  // by test
  std::size_t id;
  RunEnd end;
  while (pool.next(id, end)) {
    // Before anything is read back: a full work folder may have cut off
    // what a run wrote, whichever run it was.
    if (Error full = work.full()) return full;
    bool exited = end.how == RunEnd::How::exited;
    if (auto v = validations.find(id); v != validations.end()) {
      const Test& t = tests[v->second];
      // The exit code counts only for a run that exited: a signal with the same number as
      // validator_invalid is a failure of the validator, not its word on the test.
      if (exited && end.code == validator_invalid) {
        invalid[v->second] = "test " + shown(t.name) + " is invalid: " +
                             first_line(work.test_file(t.name, ".validator"));
      } else if (!exited || end.code != validator_valid) {
        invalid[v->second] = "the validator " + shown(jury.validator) + " failed on test " +
                             shown(t.name) + " (" + describe(end) + ")";
      }
    } else if (auto k = answers.find(id); k != answers.end()) {
      const Test& t = tests[k->second];
      if (!exited || end.code != 0) {
        std::string why = first_line(work.test_file(t.name, ".kelmo"));
        unanswered[k->second] = "kelmo (" + shown(jury.kelmo) + ") fails on test " +
                                shown(t.name) + " (" + describe(end) + ")" +
                                (why.empty() ? "" : ": " + why);
      }
    }
  }
  if (Error e = pool.error()) return e;
  // Invalid tests go first because kelmo may fail just from bad input: with kelmo failing on test
  // 0 and test 2 invalid, test 2 is reported.
  if (!invalid.empty()) return Error(invalid.begin()->second);
  if (!unanswered.empty()) return Error(unanswered.begin()->second);
  return check_answer_files(pool, tests, jury, work);
}

}  // namespace judge
