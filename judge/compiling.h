// Compiling the sources among the solutions, once, before any run: their
// compilers are looked for first (in the runs' PATH, run_path), then every
// source is compiled in the pool into the work folder, each contained as
// its runs are (judge/containment.h), from a copy of the source alone and
// under compile_limits() (judge/run/limits.h).
#ifndef JUDGE_COMPILING_H
#define JUDGE_COMPILING_H

#include <string>
#include <vector>

#include "judge/containment.h"
#include "judge/pool.h"
#include "judge/solutions.h"
#include "judge/work_folder.h"

namespace judge {

// Whether every source's compiler can be started: a failure says which
// language's compiler is missing.
Error find_compilers(const std::vector<Solution>& solutions);

// A solution that is no source gets its own files: its program's and its
// arguments' (judge/sandbox/handed_in.h), once, before compile_all; what
// it needs before its runs, which may then begin before the sources are
// compiled.
Error hand_in_programs(std::vector<Solution>& solutions, const WorkFolder& work);

// Compiles every source into the work folder, all in the pool, before any
// run: a solution that compiles gets its run command and its own files (the
// program, or the source of a language that makes none), one that does not
// its compiler's first lines, and a line naming the limit that stopped it.
// A solution that is no source has its own files already (hand_in_programs).
// A failure is judge's own (a source refused, a sandbox that failed), or
// the pool's.
Error compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work,
                  const Containment& containment);

}  // namespace judge

#endif
