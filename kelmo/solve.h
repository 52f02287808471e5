// The reference solution's one run: four Integers in, the tile count out.
#ifndef KELMO_SOLVE_H
#define KELMO_SOLVE_H

#include "dos/text_input.h"
#include "dos/text_output.h"

namespace kelmo {

inline constexpr int exit_answered = 0;
inline constexpr int exit_bad_input = 1;     // nothing written to `out`
inline constexpr int exit_write_failed = 2;  // the answer line did not get out

// Reads a, b, c, d from `in` and writes the tile count as one line to `out`.
// Input that gives no exact count within the Integer range writes nothing
// to `out`: a one-line message goes to `err` instead. Returns the exit status.
int solve(dos::TextInput& in, dos::TextOutput& out, dos::TextOutput& err);

}  // namespace kelmo

#endif
