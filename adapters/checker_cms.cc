// checker-cms: the checker's comparison behind the comparator interface of
// CMS.
//
//   checker-cms INPUT ANSWER OUTPUT        (note the order)
//
// Standard output: the score, "1.0" or "0.0"; standard error: the message,
// "translate:success" or "translate:wrong"; exit status 0. An output file
// that cannot be opened is the contestant's fault and scores 0.0. A jury-side
// error (input or answer cannot be opened, a wrong argument count) writes
// nothing to standard output and exits with status 1, which the system
// reports as a failure.
#include <csignal>

#include <unistd.h>

#include "checker/first_line.h"
#include "checker/shown_line.h"
#include "dos/in_file.h"
#include "dos/text_output.h"

namespace {

constexpr int exit_judged = 0;
constexpr int exit_jury_error = 1;

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  dos::TextOutput out(STDOUT_FILENO, dos::LineEnds::lf);
  dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
  if (argc != 4) {
    err << "checker-cms: usage: checker-cms INPUT ANSWER OUTPUT\n";
    return exit_jury_error;
  }
  dos::InFile input(argv[1]);
  if (input.failed()) {
    err << "checker-cms: cannot open the input file " << checker::shown_line(argv[1]).c_str() << "\n";
    return exit_jury_error;
  }
  dos::InFile answer(argv[2]);
  if (answer.failed()) {
    err << "checker-cms: cannot open the answer file " << checker::shown_line(argv[2]).c_str() << "\n";
    return exit_jury_error;
  }

  bool equal = false;
  dos::InFile output(argv[3]);
  if (!output.failed()) {
    checker::Comparison c;
    checker::compare_first_lines(output, answer, c);
    equal = c.equal;
  }
  out << (equal ? "1.0\n" : "0.0\n");
  err << (equal ? "translate:success\n" : "translate:wrong\n");
  return exit_judged;
}
