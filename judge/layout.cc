#include "judge/layout.h"

#include <filesystem>

#include "judge/build_config.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

const char* const program_names[] = {INSTALLED_PROGRAMS};

// The prefixes whose folders a sandbox shows, where a copy of the project
// may be installed beside this one.
const char* const system_prefixes[] = {"/usr/local", "/usr"};

// An installation's own files, as this build lays them out around the
// folder `bin` of its programs: the programs, the launcher's folder and
// the bundled task.
void installed_files(const fs::path& bin, std::vector<std::string>& files) {
  for (const char* p : program_names) files.push_back((bin / p).string());
  files.push_back((bin / INSTALLED_LAUNCHER).parent_path().lexically_normal().string());
  files.push_back((bin / INSTALLED_TASK).lexically_normal().string());
}

}  // namespace

Layout find_layout() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  fs::path here = ec ? fs::path(".") : self.parent_path();
#ifdef JUDGE_INSTALLED
  return {here.string(), (here / INSTALLED_LAUNCHER).lexically_normal().string(),
          (here / INSTALLED_TASK).lexically_normal().string()};
#else
  return {here.string(), (here / "judge-launch").string(), (here / "task").string()};
#endif
}

std::vector<std::string> Layout::jury_files() const {
  std::vector<std::string> files;
#ifdef JUDGE_INSTALLED
  installed_files(programs, files);
#else
  files.push_back(programs);  // a build tree holds nothing but the project's own
#endif
  for (const char* prefix : system_prefixes) installed_files(fs::path(prefix) / "bin", files);
  return files;
}

}  // namespace judge
