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

namespace {

// An installation's files under PREFIX: PREFIX/bin/PROGRAM,
// PREFIX/libexec/kelmo-task/, PREFIX/share/kelmo-task/.
void installed_files(const fs::path& prefix, std::vector<std::string>& files) {
  files.push_back((prefix / "libexec" / package).string());
  files.push_back((prefix / "share" / package).string());
  for (const char* p : programs) files.push_back((prefix / "bin" / p).string());
}

const char* const system_prefixes[] = {"/usr/local", "/usr"};

}  // namespace

std::vector<std::string> Layout::jury_files() const {
  std::vector<std::string> files;
  fs::path here(programs);
  if (here.filename() == "bin") {
    installed_files(here.parent_path(), files);
  } else {
    files.push_back(here.string());  // a build tree holds nothing but the project's own
  }
  for (const char* prefix : system_prefixes) installed_files(prefix, files);
  return files;
}

}  // namespace judge
