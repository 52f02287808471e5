#include "judge/task_file.h"

#include <yaml-cpp/yaml.h>

namespace judge {

namespace {

// A positive number under `limits`, or false with the reason.
bool positive(const YAML::Node& limits, const char* key, double& value, std::string& why) {
  YAML::Node n = limits[key];
  if (!n) {
    why = std::string("limits.") + key + " is missing";
    return false;
  }
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, value) || !(value > 0)) {
    why = std::string("limits.") + key + " must be a positive number, not '" +
          (n.IsScalar() ? n.Scalar() : std::string("(not a value)")) + "'";
    return false;
  }
  return true;
}

// A positive whole number under `limits`, or false with the reason.
bool positive_count(const YAML::Node& limits, const char* key, int& value, std::string& why) {
  YAML::Node n = limits[key];
  if (!n) {
    why = std::string("limits.") + key + " is missing";
    return false;
  }
  if (!n.IsScalar() || !YAML::convert<int>::decode(n, value) || value <= 0) {
    why = std::string("limits.") + key + " must be a positive whole number, not '" +
          (n.IsScalar() ? n.Scalar() : std::string("(not a value)")) + "'";
    return false;
  }
  return true;
}

}  // namespace

bool read_task_file(const std::string& path, TaskFile& task, std::string& error) {
  std::string why;
  try {
    YAML::Node root = YAML::LoadFile(path);
    YAML::Node limits = root["limits"];
    if (!root.IsMap() || !limits || !limits.IsMap()) {
      why = "no limits";
    } else if (positive(limits, "time", task.time_limit_seconds, why) &&
               positive(limits, "memory", task.memory_mib, why) &&
               positive(limits, "output", task.output_mib, why) &&
               positive(limits, "time_safety_margin", task.time_safety_margin, why) &&
               positive(limits, "time_multiplier", task.time_multiplier, why) &&
               positive_count(limits, "processes", task.processes, why)) {
      return true;
    }
  } catch (const YAML::BadFile&) {
    why = "cannot be read";
  } catch (const YAML::Exception& e) {
    why = e.what();
  }
  error = "the task file " + path + ": " + why;
  return false;
}

}  // namespace judge
