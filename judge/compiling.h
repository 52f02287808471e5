// Compiling the sources among the solutions, once, before any run: their
// compilers are looked for first, then every source is compiled in the pool
// into the work folder.
#ifndef JUDGE_COMPILING_H
#define JUDGE_COMPILING_H

#include <string>
#include <vector>

#include "judge/pool.h"
#include "judge/solutions.h"
#include "judge/work_folder.h"

namespace judge {

// Whether every source's compiler can be started: a failure says which
// language's compiler is missing.
Error find_compilers(const std::vector<Solution>& solutions);

// Compiles every source into the work folder, all in the pool, before any
// run: a solution that compiles gets its run command, one that does not its
// compiler's first lines. A failure is judge's own, or the pool's.
Error compile_all(Pool& pool, std::vector<Solution>& solutions, const WorkFolder& work);

}  // namespace judge

#endif
