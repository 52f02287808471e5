// checker-icpc: the checker's comparison behind the output-validator
// interface of the open problem-package format.
//
//   checker-icpc INPUT ANSWER FEEDBACK_DIR [ARGS...] < OUTPUT
//
// Exit 42 when the first lines are equal, 43 when they differ, with the
// verdict in FEEDBACK_DIR/judgemessage.txt. Anything that keeps it from
// judging is a judge error: a message on standard error and exit status 1.
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "checker/first_line.h"
#include "checker/shown_line.h"
#include "dos/in_file.h"
#include "dos/text_output.h"
#include "facts/contract.h"

namespace {

constexpr int exit_accepted = facts::validator_valid;
constexpr int exit_wrong_answer = facts::validator_invalid;
constexpr int exit_judge_error = 1;

int judge_error(dos::TextOutput& err, const std::string& what) {
  err << "checker-icpc: " << what.c_str() << "\n";
  return exit_judge_error;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
  if (argc < 4) {
    return judge_error(err, "usage: checker-icpc INPUT ANSWER FEEDBACK_DIR [ARGS...] < OUTPUT");
  }

  dos::InFile input(argv[1]);
  if (input.failed()) return judge_error(err, std::string("cannot open the input file ") + checker::shown_line(argv[1]));
  dos::InFile answer(argv[2]);
  if (answer.failed()) {
    return judge_error(err, std::string("cannot open the answer file ") + checker::shown_line(argv[2]));
  }
  std::string message_path = std::string(argv[3]) + "/judgemessage.txt";
  std::string shown_path = checker::shown_line(message_path);
  int message_fd = ::open(message_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (message_fd < 0) return judge_error(err, "cannot write " + shown_path);

  dos::TextInput output(STDIN_FILENO);
  checker::Comparison c;
  checker::compare_first_lines(output, answer, c);

  {
    dos::TextOutput message(message_fd, dos::LineEnds::lf);
    if (c.equal) {
      message << facts::checker_correct << "\n";
    } else {
      message << facts::checker_incorrect << "\nexpected: \"" << checker::shown_line(c.answer).c_str()
              << "\"\nreceived: \"" << checker::shown_line(c.output).c_str() << "\"\n";
    }
    message.flush();
    if (message.failed()) {
      ::close(message_fd);
      return judge_error(err, "cannot write " + shown_path);
    }
  }
  ::close(message_fd);
  return c.equal ? exit_accepted : exit_wrong_answer;
}
