// The task file: the task's name, origin and limits, in one YAML file that
// judge and the package export both read by one schema, facts/task_file.yaml
// (built into judge): the same keys, the same faults refused, in the same
// words.
#ifndef JUDGE_TASK_FILE_H
#define JUDGE_TASK_FILE_H

#include <cstddef>
#include <string>

#include "judge/run/error.h"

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

// Reads `path` and checks all of it against the schema. A failure is the
// schema's message for the first fault found, naming the file.
Error read_task_file(const std::string& path, TaskFile& task);

// The bundled task file as it was checked when judge was built
// (make_bundled_task): its bytes, and what judge takes from them. A task
// file of exactly these bytes is not parsed again.
struct BundledTask {
  const char* text;
  std::size_t size;
  TaskFile task;
};
extern const BundledTask bundled_task;

}  // namespace judge

#endif
