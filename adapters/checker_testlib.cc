// checker-testlib: the checker's comparison behind the checker interface of
// testlib-based contest systems.
//
//   checker-testlib INPUT OUTPUT ANSWER [REPORT]
//
// Exit 0 accepted, 1 wrong answer, 2 presentation error (the output file
// cannot be opened), 3 judge failure (the input or the answer file cannot be
// opened, a wrong argument count, or a REPORT that cannot be written). A
// jury fault wins over a contestant's: input and answer are opened first.
// One message line goes to REPORT when given, otherwise to standard error.
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "checker/first_line.h"
#include "checker/shown_line.h"
#include "dos/in_file.h"
#include "dos/text_output.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_wrong_answer = 1;
constexpr int exit_presentation_error = 2;
constexpr int exit_fail = 3;

// Writes the one message line where the system reads it and returns the
// exit status, or judge failure when the report cannot be written.
int verdict(const char* report, int status, const std::string& message) {
  dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
  if (report == nullptr) {
    err << message.c_str() << "\n";
    return status;
  }
  int fd = ::open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = false;
  if (fd >= 0) {
    dos::TextOutput out(fd, dos::LineEnds::lf);
    out << message.c_str() << "\n";
    out.flush();
    written = !out.failed();
    ::close(fd);
  }
  if (!written) {
    err << "fail cannot write the report " << checker::shown_line(report).c_str() << " (verdict was: " << message.c_str()
        << ")\n";
    return exit_fail;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const char* report = argc == 5 ? argv[4] : nullptr;
  if (argc != 4 && argc != 5) {
    return verdict(nullptr, exit_fail,
                   "fail usage: checker-testlib INPUT OUTPUT ANSWER [REPORT]");
  }

  dos::InFile input(argv[1]);
  if (input.failed()) {
    return verdict(report, exit_fail, std::string("fail cannot open the input file ") + checker::shown_line(argv[1]));
  }
  dos::InFile answer(argv[3]);
  if (answer.failed()) {
    return verdict(report, exit_fail, std::string("fail cannot open the answer file ") + checker::shown_line(argv[3]));
  }
  dos::InFile output(argv[2]);
  if (output.failed()) {
    return verdict(report, exit_presentation_error,
                   std::string("presentation error cannot open the output file ") + checker::shown_line(argv[2]));
  }

  checker::Comparison c;
  checker::compare_first_lines(output, answer, c);
  if (c.equal) return verdict(report, exit_ok, "ok");
  return verdict(report, exit_wrong_answer,
                 "wrong answer expected '" + checker::shown_line(c.answer) + "', found '" +
                     checker::shown_line(c.output) + "'");
}
