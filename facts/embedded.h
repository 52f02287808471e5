// The facts that the C++ programs and the Python scripts both read, each
// written once in facts/, which the scripts read in place. A file that a
// program parses, facts/NAME.yaml, CMake builds into it as the text
// facts::NAME_yaml (embedded_fact in CMakeLists.txt); the task's contract,
// facts/contract.json, is made into the constants of facts/contract.h.
#ifndef FACTS_EMBEDDED_H
#define FACTS_EMBEDDED_H

namespace facts {

// facts/task_file.yaml: the task file's keys, kinds and messages.
extern const char task_file_yaml[];

}  // namespace facts

#endif
