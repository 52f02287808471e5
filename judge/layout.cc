#include "judge/layout.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace judge {

namespace {
constexpr const char* package = "kelmo-task";
}

Layout find_layout() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path here = ec ? fs::path(".") : self.parent_path();
  fs::path installed = here.parent_path() / "share" / package;
  // An installed judge lives in P/bin; a build tree is never named so.
  if (here.filename() == "bin") {
    return {here.string(), (here.parent_path() / "libexec" / package / "judge-launch").string(),
            installed.string()};
  }
  return {here.string(), (here / "judge-launch").string(), (here / "task").string()};
}

}  // namespace judge
