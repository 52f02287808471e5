/*
 * Prepares the descriptors and the SpawnPlan for one run. In Streams::open, a failed step makes
 * the later opening steps be skipped, and the run's descriptors are kept in the object, whose
 * destructor closes what was opened on success and failure alike. The plan points into this object
 * and into the request, so both must stay in place and unchanged until spawn has returned.
 */
#include "judge/run/solution_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/run_kinds.h"

namespace judge {

namespace {

// What of a solution's standard error is kept for judge to show.
constexpr std::uint64_t kept_error_bytes = 64 * 1024;

}  // namespace

// With two files, the descriptors pushed are first_passed_fd + 2 or higher, while the child's
// targets are first_passed_fd and the one after it. On a failure, those already in `passed` stay
// there for the caller to close.
Fault open_passed(const std::vector<std::string>& files, std::vector<int>& passed) {
  int above = launch::first_passed_fd + static_cast<int>(files.size());
  for (const std::string& path : files) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {"open (a file for the sandbox)", errno};
    int high = fcntl(fd, F_DUPFD_CLOEXEC, above);
    // Saved first, as close() may change errno.
    int e = errno;
    close(fd);
    if (high < 0) return {"fcntl", e};
    passed.push_back(high);
  }
  return {};
}

namespace {

// A copy of the test in memory, sealed against every change: the
// solution's standard input, which names no file of the jury's.
Fault sealed_copy(const std::string& path, int& copy) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {"open (a test)", errno};
  copy = memfd_create("input", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  Fault f;
  if (copy < 0) f = {"memfd_create", errno};
  char buffer[64 * 1024];
  while (!f) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) f = {"read (a test)", errno};
    if (n <= 0) break;
    if (!write_full(copy, buffer, static_cast<std::size_t>(n))) f = {"write (a test's copy)", errno};
  }
  close(in);
  // A duplicated descriptor shares its offset, which the writes left at the end: without the
  // rewind the run would read an empty input. The seals come last, since F_SEAL_WRITE would refuse
  // the copying itself.
  if (!f && (lseek(copy, 0, SEEK_SET) != 0 ||
             fcntl(copy, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)) {
    f = {"sealing a test's copy", errno};
  }
  return f;
}

}  // namespace

Fault Streams::open(const RunRequest& request, bool in_cgroup) {
  Fault f = sealed_copy(request.stdin_path, input);
  // For a limit of 1000 bytes the pump is given 1001, so an output of exactly 1000 stays below
  // that figure.
  if (!f) f = output.open(request.stdout_path, request.limits.output_bytes + 1, false, out);
  if (!f) f = error.open(request.stderr_path, kept_error_bytes, true, err, true);
  if (!f) f = open_passed(request.passed_files, passed);
  if (!f && !request.program_out.empty()) {
    program_out = ::open(request.program_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                         0600);
    if (program_out < 0) f = {"open (a compile's program)", errno};
    plan.program_out = program_out;
  }
  args = argv_of(request);
  if (!f && !request.working_folder.empty()) {
    f = folder.make(request.working_folder, request.own_files, request.user);
    for (const auto& [name, value] :
         run_environment(request.working_folder, request.working_folder)) {
      environment.push_back(name + "=" + value);
    }
    // Pointers are taken only once `environment` is complete: a push_back that reallocates it
    // could leave earlier ones dangling.
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    // A name is found in run_path (not found: an exec of nothing, which
    // fails as a missing program does); a path is taken from the folder.
    const std::string& name = request.argv[0];
    program = name.find('/') != std::string::npos ? name : find_in_run_path(name);
    plan.program = program.c_str();
    plan.env = env.data();
    plan.cwd = request.working_folder.c_str();
  }
  // spawn executes this descriptor in preference to plan.program.
  if (!f && request.judges_program) {
    program_fd = ::open(request.argv[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (program_fd < 0) f = {"open (judge's launcher)", errno};
    plan.program_fd = program_fd;
  }
  plan.argv = args.data();
  plan.in = input;
  plan.out = out;
  plan.err = err;
  plan.passed = passed.data();
  plan.passed_count = static_cast<int>(passed.size());
  plan.limits = &request.limits;
  plan.holders = {in_cgroup, request.user.has_value(), request.sandboxed};
  plan.filter = request.filter;
  plan.user = request.user ? static_cast<int>(*request.user) : -1;
  plan.own_ipc = request.own_ipc;
  plan.own_pid_namespace = request.sandboxed;
  return f;
}

}  // namespace judge
