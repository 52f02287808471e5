/*
 * Only fills in a request: nothing is opened or run here, and the caller hands the result to
 * whatever carries it out.
 */
#include "judge/jury.h"

namespace judge {

RunRequest trusted_run(std::vector<std::string> argv, const std::filesystem::path& in,
                       const std::filesystem::path& out, const std::filesystem::path& err) {
  RunRequest request;
  request.argv = std::move(argv);
  request.stdin_path = in.string();
  request.stdout_path = out.string();
  request.stderr_path = err.string();
  request.limits = tool_limits();
  request.trusted = true;
  return request;
}

}  // namespace judge
