// The languages judge takes solutions in, by their source's extension, and
// how each is compiled and run: the one place a jury reads and changes the
// compile commands (judge/languages.cc).
#ifndef JUDGE_LANGUAGES_H
#define JUDGE_LANGUAGES_H

#include <filesystem>
#include <string>
#include <vector>

namespace judge {

// Both commands run in the working folder of a contestant's program, with
// the source's copy in it under the source's own name ({source}) and the
// program named for it ({binary}: ./NAME for NAME.cc).
struct Language {
  const char* name;                     // "C++"
  std::vector<const char*> extensions;  // ".cc", ".cpp", ...
  const char* compiler;                 // the program the compile command needs
  // The compile command, with {source} and {binary} for the source file and
  // the program to make; a check only (nothing made) for an interpreted
  // language, whose run command then names {source}.
  std::vector<const char*> compile;
  std::vector<const char*> run;
  // Whether the compile command makes {binary}.
  bool makes_program() const;
};

// The language of a source by its extension, or nullptr.
const Language* language_of(const std::filesystem::path& source);

// ".c, .cc, .cpp, .cxx, .py": for the messages that say what is taken.
std::string known_extensions();

// A command of the language with {source} and {binary} filled in.
std::vector<std::string> command(const std::vector<const char*>& pattern,
                                 const std::string& source, const std::string& binary);

// The words that name the source and its program in their commands, from
// the source's path: NAME.cc and ./NAME.
std::string source_word(const std::filesystem::path& source);
std::string binary_word(const std::filesystem::path& source);

}  // namespace judge

#endif
