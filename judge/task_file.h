// The task file: the task's name, origin and limits, in one YAML file that
// judge and the package export both read.
#ifndef JUDGE_TASK_FILE_H
#define JUDGE_TASK_FILE_H

#include <string>

namespace judge {

// What judge takes from the task file (the package export reads the rest).
struct TaskFile {
  double time_limit_seconds = 0;  // CPU time per test
  double memory_mib = 0;
  double output_mib = 0;
  double time_safety_margin = 0;
  double time_multiplier = 0;  // the package format's: limit = slowest accepted run x this
  int processes = 0;  // processes and threads of a run together
};

// Reads `path`. On failure returns false with `error` naming the file and
// the field or value that is wrong.
bool read_task_file(const std::string& path, TaskFile& task, std::string& error);

}  // namespace judge

#endif
