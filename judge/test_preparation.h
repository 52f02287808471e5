// Preparing the tests before any solution runs: every test checked by the
// validator, which must call it valid, and answered by kelmo, which must
// end well; a test that fails either is a fault of the jury's, and nothing
// is judged.
#ifndef JUDGE_TEST_PREPARATION_H
#define JUDGE_TEST_PREPARATION_H

#include <string>
#include <vector>

#include "judge/jury.h"
#include "judge/pool.h"
#include "judge/test_folder.h"
#include "judge/work_folder.h"

namespace judge {

// Checks every test with the validator and answers it with kelmo, all in
// the pool, setting each test's answer; a failure names the first test that
// is not fair. A broken test is named before a failing kelmo, and the first
// in test order, whatever order the runs end in. Where a test brings its
// own answer file, the checker must then accept kelmo's answer against it
// (else the answer file is wrong, a fault of the jury's, named), and the
// answer file is the test's answer, as a contest system reading the folder
// would use it.
Error prepare_tests(Pool& pool, std::vector<Test>& tests, const Jury& jury,
                          const WorkFolder& work);

}  // namespace judge

#endif
