// The jury's own programs (the validator, kelmo, the checker) and how a
// program judge trusts runs: directly on files, under generous limits,
// without a sandbox (judge/run/run.h).
#ifndef JUDGE_JURY_H
#define JUDGE_JURY_H

#include <filesystem>
#include <string>
#include <vector>

#include "judge/run/run.h"

namespace judge {

struct Jury {
  std::string validator, kelmo, checker;
};

// A run of a trusted program (a jury program, a compiler) on files.
RunRequest trusted_run(std::vector<std::string> argv, const std::filesystem::path& in,
                       const std::filesystem::path& out, const std::filesystem::path& err);

}  // namespace judge

#endif
