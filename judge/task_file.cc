#include "judge/task_file.h"

#include <cerrno>

#include <fcntl.h>
#include <yaml-cpp/yaml.h>

#include "judge/run/descriptors.h"

namespace judge {

namespace {

// A positive number under `limits`.
Error positive(const YAML::Node& limits, const char* key, double& value) {
  YAML::Node n = limits[key];
  if (!n) return Error(std::string("limits.") + key + " is missing");
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, value) || !(value > 0)) {
    return Error(std::string("limits.") + key + " must be a positive number, not '" +
                 (n.IsScalar() ? n.Scalar() : std::string("(not a value)")) + "'");
  }
  return {};
}

// A positive whole number under `limits`.
Error positive_count(const YAML::Node& limits, const char* key, int& value) {
  YAML::Node n = limits[key];
  if (!n) return Error(std::string("limits.") + key + " is missing");
  if (!n.IsScalar() || !YAML::convert<int>::decode(n, value) || value <= 0) {
    return Error(std::string("limits.") + key + " must be a positive whole number, not '" +
                 (n.IsScalar() ? n.Scalar() : std::string("(not a value)")) + "'");
  }
  return {};
}

// The file's text, read here: yaml-cpp's own reading throws from its
// stream, and leaks, on a file that opens but cannot be read (a folder).
bool read_text(const std::string& path, std::string& text) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  char buffer[64 * 1024];
  for (;;) {
    errno = 0;
    std::size_t n = read_full(fd.get(), buffer, sizeof buffer);
    text.append(buffer, n);
    if (errno != 0) return false;
    if (n < sizeof buffer) return true;
  }
}

Error read_limits(const std::string& text, TaskFile& task) {
  YAML::Node root = YAML::Load(text);
  YAML::Node limits = root["limits"];
  if (!root.IsMap() || !limits || !limits.IsMap()) return Error("no limits");
  if (Error e = positive(limits, "time", task.time_limit_seconds)) return e;
  if (Error e = positive(limits, "memory", task.memory_mib)) return e;
  if (Error e = positive(limits, "output", task.output_mib)) return e;
  if (Error e = positive(limits, "time_safety_margin", task.time_safety_margin)) return e;
  return positive_count(limits, "processes", task.processes);
}

}  // namespace

Error read_task_file(const std::string& path, TaskFile& task) {
  std::string text;
  if (!read_text(path, text)) return Error("the task file " + path + ": cannot be read");
  // yaml-cpp reports by exceptions: each is caught here, where judge calls
  // it, and becomes the task file's error.
  Error error;
  try {
    error = read_limits(text, task);
  } catch (const YAML::Exception& e) {
    error = Error(e.what());
  }
  return error.under("the task file " + path);
}

}  // namespace judge
