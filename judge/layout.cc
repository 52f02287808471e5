#include "judge/layout.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace judge {

namespace {
constexpr const char* package = "kelmo-task";
const char* const programs[] = {"kelmo", "checker", "validate-input", "checker-icpc",
                                "checker-testlib", "checker-cms", "judge"};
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

std::vector<std::string> Layout::jury_files() const {
  fs::path here(programs);
  // A build tree holds nothing but the project's own: all of it goes.
  if (here.filename() != "bin") return {here.string()};
  std::vector<std::string> files{fs::path(launcher).parent_path().string(), task};
  for (const char* p : judge::programs) files.push_back((here / p).string());
  return files;
}

}  // namespace judge
