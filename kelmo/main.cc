// kelmo: the task's reference solution. Reads the box's length, width and
// height and the tile's side from standard input and writes how many tiles
// cover the box's four side faces.
#include <csignal>

#include <unistd.h>

#include "dos/text_input.h"
#include "dos/text_output.h"
#include "kelmo/solve.h"

int main() {
  // A closed pipe must show as a failed write, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  dos::TextInput in(STDIN_FILENO);
  dos::TextOutput out(STDOUT_FILENO);
  dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
  return kelmo::solve(in, out, err);
}
