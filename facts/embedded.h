// The facts that the C++ programs and the Python scripts both read, each
// written once as facts/NAME.yaml: the scripts read the file in place, and
// CMake builds its text into the programs as facts::NAME_yaml
// (embedded_fact in CMakeLists.txt).
#ifndef FACTS_EMBEDDED_H
#define FACTS_EMBEDDED_H

namespace facts {

// facts/task_file.yaml: the task file's keys, kinds and messages.
extern const char task_file_yaml[];

}  // namespace facts

#endif
