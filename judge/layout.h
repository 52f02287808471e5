// Where judge finds the task's programs, its launcher and the bundled task:
// relative to its own executable, so that the tree can be moved. The build
// links judge twice, once for each place it runs from, and each one knows
// its layout from the build:
//   build tree:  DIR/judge, DIR/kelmo, ..., DIR/judge-launch, DIR/task/
//   installed:   the install-dirs of the build (judge/build_config.h), by
//                default P/bin/judge, P/bin/kelmo, ...,
//                P/libexec/kelmo-task/judge-launch, P/share/kelmo-task/
#ifndef JUDGE_LAYOUT_H
#define JUDGE_LAYOUT_H

#include <string>
#include <vector>

namespace judge {

struct Layout {
  std::string programs;  // kelmo, checker, validate-input
  std::string launcher;  // judge-launch
  std::string task;      // the bundled task: task.yaml, tests/, samples/
  // Every file and folder of the project's that a solution must not see:
  // the task's programs, the adapters, judge and its launcher, the task;
  // this layout's, and those of any copy installed in the system's own
  // prefixes (/usr/local, /usr), which a sandbox shows.
  std::vector<std::string> jury_files() const;
};

// The layout of this judge, installed or in the build tree.
Layout find_layout();

}  // namespace judge

#endif
