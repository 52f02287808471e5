// The task file: the task's name, origin and limits, in one YAML file that
// judge and the package export both read.
#ifndef JUDGE_TASK_FILE_H
#define JUDGE_TASK_FILE_H

#include <string>

#include "judge/run/error.h"

namespace judge {

// What judge takes from the task file (the package export reads the rest).
struct TaskFile {
  double time_limit_seconds = 0;  // CPU time per test
  double memory_mib = 0;
  double output_mib = 0;
  double time_safety_margin = 0;
  int processes = 0;  // processes and threads of a run together
};

// Reads `path`. A failure names the file and the field or value that is
// wrong.
Error read_task_file(const std::string& path, TaskFile& task);

}  // namespace judge

#endif
