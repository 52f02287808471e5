#include "judge/languages.h"

namespace judge {

namespace {

// What the contest systems use, with the language standards of this
// project's compilers. The compilers run with LC_ALL=C, so that their
// messages are plain ASCII where judge shows them. The Python check
// compiles the source in memory, so that a syntax error is a compile error
// and no .pyc is written; in isolated mode (-I), so that it imports nothing
// of the folder it runs in, not even the source itself (a source named
// traceback.py), and reads no PYTHON* variable. It is the same python3 as
// the run's: both are found in the same PATH.
const Language languages[] = {
    {"C",
     {".c"},
     "gcc",
     {"env", "LC_ALL=C", "gcc", "-std=gnu17", "-O2", "-o", "{binary}", "{source}", "-lm"},
     {"{binary}"}},
    {"C++",
     {".cc", ".cpp", ".cxx"},
     "g++",
     {"env", "LC_ALL=C", "g++", "-std=gnu++20", "-O2", "-o", "{binary}", "{source}"},
     {"{binary}"}},
    {"Python 3",
     {".py"},
     "python3",
     {"python3", "-I", "-c",
      "import sys, traceback\n"
      "try:\n"
      "    compile(open(sys.argv[1], 'rb').read(), sys.argv[1], 'exec')\n"
      "except SyntaxError as e:\n"
      "    sys.stderr.write(''.join(traceback.format_exception_only(type(e), e)))\n"
      "    sys.exit(1)\n",
      "{source}"},
     {"python3", "{source}"}},
};

}  // namespace

bool Language::makes_program() const {
  for (const char* word : compile) {
    if (std::string(word) == "{binary}") return true;
  }
  return false;
}

const Language* language_of(const std::filesystem::path& source) {
  std::string extension = source.extension().string();
  for (const Language& l : languages) {
    for (const char* e : l.extensions) {
      if (extension == e) return &l;
    }
  }
  return nullptr;
}

std::string known_extensions() {
  std::string text;
  for (const Language& l : languages) {
    for (const char* e : l.extensions) text += (text.empty() ? "" : ", ") + std::string(e);
  }
  return text;
}

std::vector<std::string> command(const std::vector<const char*>& pattern,
                                 const std::string& source, const std::string& binary) {
  std::vector<std::string> argv;
  for (std::string word : pattern) {
    if (word == "{source}") word = source;
    if (word == "{binary}") word = binary;
    argv.push_back(word);
  }
  return argv;
}

std::string source_word(const std::filesystem::path& source) {
  std::string name = source.filename().string();
  return name[0] == '-' ? "./" + name : name;  // never an option
}

std::string binary_word(const std::filesystem::path& source) {
  return "./" + source.stem().string();
}

}  // namespace judge
