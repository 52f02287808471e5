// checker-testlib: the checker's comparison behind the checker interface of
// testlib-based contest systems.
//
//   checker-testlib [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER [REPORT [-appes]]
//
// Exit 0 accepted, 1 wrong answer, 2 presentation error (the output file
// cannot be opened), 3 judge failure (the input or the answer file cannot be
// opened, a wrong command line, or a REPORT that cannot be written). A jury
// fault wins over a contestant's: input and answer are opened first. One
// message line goes to REPORT when given, otherwise to standard error; with
// -appes (or -APPES) REPORT holds testlib's XML result instead, and the
// error stream says only that the result is in the file. The test set and
// group are taken, as testlib takes them, anywhere on the line, and do not
// change the verdict.
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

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

const char usage[] =
    "fail usage: checker-testlib [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER "
    "[REPORT [-appes]]";

// Where the result goes: standard error, or REPORT as a line or as XML.
struct Report {
  const char* path = nullptr;
  bool xml = false;
};

// testlib's outcome word for each exit status, in its XML result.
const char* outcome(int status) {
  switch (status) {
    case exit_ok:
      return "accepted";
    case exit_wrong_answer:
      return "wrong-answer";
    case exit_presentation_error:
      return "presentation-error";
    default:
      return "fail";
  }
}

// The message as testlib writes it inside its XML: the five markup
// characters escaped; control bytes, which shown_line has already written
// as \xHH, cannot occur.
std::string xml_escaped(const std::string& message) {
  std::string s;
  for (char c : message) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// Writes the result where the system reads it and returns the exit status,
// or judge failure when the report cannot be written.
int verdict(const Report& report, int status, const std::string& message) {
  dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
  if (report.path == nullptr) {
    err << message.c_str() << "\n";
    return status;
  }
  int fd = ::open(report.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = false;
  if (fd >= 0) {
    dos::TextOutput out(fd, dos::LineEnds::lf);
    if (report.xml) {
      out << "<?xml version=\"1.0\" encoding=\"windows-1251\"?><result outcome = \""
          << outcome(status) << "\">" << xml_escaped(message).c_str() << "</result>\n";
    } else {
      out << message.c_str() << "\n";
    }
    out.flush();
    written = !out.failed();
    ::close(fd);
  }
  if (!written) {
    err << "fail cannot write the report " << checker::shown_line(report.path).c_str()
        << " (verdict was: " << message.c_str() << ")\n";
    return exit_fail;
  }
  if (report.xml) err << "See file to check exit message\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // The files, with --testset and --group taken out wherever they stand.
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--testset" || word == "--group") {
      // testlib wants a test set's name non-empty; a group's may be empty.
      if (i + 1 >= argc || (word == "--testset" && argv[i + 1][0] == '\0')) {
        return verdict({}, exit_fail, std::string("fail ") + argv[i] + " needs a value");
      }
      ++i;
    } else {
      files.push_back(argv[i]);
    }
  }
  Report report;
  // INPUT OUTPUT ANSWER [REPORT [-appes]]
  if (files.size() == 5 && (std::string_view(files[4]) == "-appes" ||
                            std::string_view(files[4]) == "-APPES")) {
    report.xml = true;
  } else if (files.size() != 3 && files.size() != 4) {
    return verdict({}, exit_fail, usage);
  }
  if (files.size() >= 4) report.path = files[3];
  const char* input_path = files[0];
  const char* output_path = files[1];
  const char* answer_path = files[2];

  dos::InFile input(input_path);
  if (input.failed()) {
    return verdict(report, exit_fail, std::string("fail cannot open the input file ") + checker::shown_line(input_path));
  }
  dos::InFile answer(answer_path);
  if (answer.failed()) {
    return verdict(report, exit_fail, std::string("fail cannot open the answer file ") + checker::shown_line(answer_path));
  }
  dos::InFile output(output_path);
  if (output.failed()) {
    return verdict(report, exit_presentation_error,
                   std::string("presentation error cannot open the output file ") + checker::shown_line(output_path));
  }

  checker::Comparison c;
  checker::compare_first_lines(output, answer, c);
  if (c.equal) return verdict(report, exit_ok, "ok");
  return verdict(report, exit_wrong_answer,
                 "wrong answer expected '" + checker::shown_line(c.answer) + "', found '" +
                     checker::shown_line(c.output) + "'");
}
