#include "judge/task_file.h"

#include <ios>

#include <yaml-cpp/yaml.h>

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

Error read_limits(const std::string& path, TaskFile& task) {
  YAML::Node root = YAML::LoadFile(path);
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
  // yaml-cpp reports by exceptions: each is caught here, where judge calls
  // it, and becomes the task file's error.
  Error error;
  try {
    error = read_limits(path, task);
  } catch (const YAML::BadFile&) {
    error = Error("cannot be read");
  } catch (const YAML::Exception& e) {
    error = Error(e.what());
  } catch (const std::ios_base::failure&) {
    // The stream yaml-cpp reads through fails: a folder, a read error.
    error = Error("cannot be read");
  }
  return error.under("the task file " + path);
}

}  // namespace judge
