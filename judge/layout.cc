#include "judge/layout.h"

#include <filesystem>

#include "judge/build_config.h"

namespace fs = std::filesystem;

namespace judge {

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

}  // namespace judge
