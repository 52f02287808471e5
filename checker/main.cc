// checker: judges one test. Compares the first line of the contestant's
// output file with the first line of the answer file and writes the score
// and the verdict.
//
//   checker INPUT OUTPUT ANSWER
//
// The input file must open but is never read. Exit status 1 after a
// comparison, whatever the verdict; 0 after an argument or file error.
#include <csignal>

#include <unistd.h>

#include "checker/first_line.h"
#include "dos/in_file.h"
#include "dos/text_output.h"
#include "facts/contract.h"

namespace {
constexpr int exit_compared = facts::checker_compared;
constexpr int exit_not_compared = facts::checker_not_compared;
}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output changes nothing, as any failed write.
  std::signal(SIGPIPE, SIG_IGN);
  dos::TextOutput out(STDOUT_FILENO);

  if (argc != 4) {
    out << "Argument error \n";
    return exit_not_compared;
  }

  dos::InFile fin(argv[1]);
  if (fin.failed()) {
    out << 0 << dos::endl;
    out << "Cannot open input file " << argv[1] << dos::endl;
    return exit_not_compared;
  }
  dos::InFile fout(argv[2]);
  if (fout.failed()) {
    out << 0 << dos::endl;
    out << "Cannot open output file " << argv[2] << dos::endl;
    return exit_not_compared;
  }
  dos::InFile fsol(argv[3]);
  if (fsol.failed()) {
    out << 0 << dos::endl;
    out << "Cannot open jorv file " << argv[3] << dos::endl;
    return exit_not_compared;
  }

  char ans[checker::line_size];
  char sol[checker::line_size];
  checker::read_first_line(fout, ans);
  checker::read_first_line(fsol, sol);

  if (checker::same_line(ans, sol)) {
    out << facts::full_score << "\n" << facts::checker_correct << "\n";
  } else {
    out << 0 << "\n" << facts::checker_incorrect << "\n" << sol << "\n" << ans << "\n";
  }

  fin.close();
  fout.close();
  fsol.close();
  return exit_compared;
}
