// judge's command line: every option once, in one table that getopt_long's
// table and the --help text are both made from; what follows the options
// is the solution and its own arguments.
#ifndef JUDGE_OPTIONS_H
#define JUDGE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "judge/layout.h"
#include "judge/run/error.h"
#include "judge/run/run_users.h"

namespace judge {

// Whether a part judge can do without (the sandbox, cgroups) is used.
enum class Choice { when_usable, required, off };

struct Options {
  std::string task_file, tests, solutions_dir, keep;
  std::string report, html;             // --report FILE, --html FILE
  std::vector<std::string> only;        // --only PATTERN, each
  std::optional<std::uint64_t> stress;  // --stress N
  std::optional<std::uint64_t> seed;    // --seed S
  std::string save, generator;          // --save DIR, --generator PATH
  std::optional<double> time_limit, memory_limit, output_limit;
  int jobs = 0;
  Choice sandbox = Choice::when_usable;
  Choice cgroups = Choice::when_usable;
  std::optional<int> process_limit;
  IdRange run_uids;  // as root, the user ids runs take
  std::optional<int> clean_up;  // --clean-up: a killed judge's process id
  std::string kelmo, checker, validator;  // and `generator` above: the jury's programs
  std::vector<std::string> solution;  // SOLUTION [ARG...]
  bool help = false, version = false;
  // The whole command line, as given: what gives judge cgroups may be a
  // command that runs it.
  std::vector<std::string> command;
};

// The --help text.
std::string usage_text();

// Reads the command line; a mistake in it is a failure that says what is
// wrong: an option and its opposite together, an option of one mode in
// another (--seed without --stress, --stress with --solutions).
Error parse_options(int argc, char** argv, Options& o);

// The paths not given: the bundled task and tests, the programs beside
// judge (the generator among them). A failure when the bundled task is needed but missing.
Error fill_in_paths(const Layout& layout, Options& o);

}  // namespace judge

#endif
