// make_bundled_task TASK FILE: checks the bundled task file TASK as judge
// checks a task file (judge/task_file.h), and writes FILE, the C++ source
// that holds its bytes and what judge takes from them, for judge's build.
// A judge given a task file of exactly these bytes takes those values as
// they are, without parsing the schema and the file again (about 1 ms of
// its start): the same bytes, checked by the same code. A bundled task file
// that judge would refuse fails the build, in judge's words.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "judge/task_file.h"

namespace judge {

// This program knows no bundled task file: it checks every byte.
const BundledTask bundled_task{nullptr, 0, {}};

}  // namespace judge

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bundled_task TASK FILE\n");
    return 2;
  }
  judge::TaskFile task;
  if (judge::Error e = judge::read_task_file(argv[1], task)) {
    std::fprintf(stderr, "make_bundled_task: %s\n", e.message().c_str());
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return 1;
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "make_bundled_task: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::fprintf(out,
               "// Made by make_bundled_task from the bundled task file when judge was\n"
               "// built; edit that file instead.\n"
               "#include \"judge/task_file.h\"\n\nnamespace judge {\n\nnamespace {\n\n"
               "// Every byte in octal, whatever it is.\nconst char text[] =");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 16 == 0) std::fprintf(out, "%s\n    \"", i ? "\"" : "");
    std::fprintf(out, "\\%03o", static_cast<unsigned char>(text[i]));
  }
  std::fprintf(out,
               "\";\n\n}  // namespace\n\n"
               "const BundledTask bundled_task{text, sizeof text - 1, [] {\n"
               "  TaskFile t;\n"
               "  t.time_limit_seconds = %.17g;\n"
               "  t.memory_mib = %.17g;\n"
               "  t.output_mib = %.17g;\n"
               "  t.time_safety_margin = %.17g;\n"
               "  t.time_multiplier = %.17g;\n"
               "  t.processes = %d;\n"
               "  return t;\n"
               "}()};\n\n}  // namespace judge\n",
               task.time_limit_seconds, task.memory_mib, task.output_mib, task.time_safety_margin,
               task.time_multiplier, task.processes);
  return std::fclose(out) == 0 ? 0 : 1;
}
