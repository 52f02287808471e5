#include "judge/task_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include "facts/embedded.h"

namespace judge {

namespace {

using Words = std::vector<std::pair<std::string, std::string>>;

// The schema's message `name` with each {word} replaced by its value; the
// values are not looked at again, as Python's str.format does.
std::string say(const YAML::Node& schema, const char* name, const Words& words) {
  std::string text = schema["messages"][name].as<std::string>(), out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t end = text.find('}', i);
    bool replaced = false;
    if (text[i] == '{' && end != std::string::npos) {
      for (const auto& [word, value] : words) {
        if (text.compare(i + 1, end - i - 1, word) == 0) {
          out += value;
          i = end;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

bool missing(const YAML::Node& n) {
  return !n.IsDefined() || n.IsNull() || (n.IsScalar() && n.Scalar().empty());
}

// How a value is shown in a message; a null one (yaml-cpp keeps no text for
// it) as empty.
std::string shown(const YAML::Node& schema, const YAML::Node& n) {
  if (n.IsNull()) return "''";
  if (n.IsScalar()) return "'" + n.Scalar() + "'";
  return schema["shown"][n.IsSequence() ? "list" : "keys"].as<std::string>();
}

// A fault found, in the schema's words.
struct SchemaFault {
  std::string message;
};

class Checker {
 public:
  Checker(const YAML::Node& schema, const std::string& file) : schema_(schema), file_(file) {}

  // Checks the mapping `node` against the schema's `entries`; the keys
  // named with `prefix` (their parents' keys and a dot).
  void mapping(const YAML::Node& node, const YAML::Node& entries, const std::string& prefix) {
    std::vector<std::string> known;
    for (const auto& e : entries) known.push_back(e["key"].as<std::string>());
    std::map<std::string, YAML::Node> given;
    for (const auto& pair : node) {
      std::string key = pair.first.IsNull()     ? ""
                        : pair.first.IsScalar() ? pair.first.Scalar()
                                                : shown(schema_, pair.first);
      bool is_known = false;
      for (const auto& k : known) is_known = is_known || k == key;
      if (!is_known) {
        std::string list;
        for (const auto& k : known) list += (list.empty() ? "" : ", ") + prefix + k;
        fail("unknown", {{"file", file_}, {"key", prefix + key}, {"known", list}});
      }
      if (given.count(key)) fail("twice", {{"file", file_}, {"key", prefix + key}});
      given.emplace(key, pair.second);
    }
    for (const auto& e : entries) {
      std::string key = e["key"].as<std::string>();
      auto found = given.find(key);
      if (found == given.end() || missing(found->second)) {
        if (!e["optional"].IsDefined() || !e["optional"].as<bool>()) {
          fail("missing", {{"file", file_},
                           {"key", prefix + key},
                           {"hint", e["when missing"] ? e["when missing"].as<std::string>() : ""}});
        }
        continue;
      }
      value(e, found->second, prefix + key);
    }
  }

 private:
  void value(const YAML::Node& entry, const YAML::Node& n, const std::string& key) {
    YAML::Node kind = schema_["kinds"][entry["kind"].as<std::string>()];
    std::string shape = kind["shape"].as<std::string>();
    auto wrong = [&](const YAML::Node& shown_node) {
      fail("wrong", {{"file", file_},
                     {"key", key},
                     {"kind", kind["words"].as<std::string>()},
                     {"value", shown(schema_, shown_node)}});
    };
    if (shape == "keys") {
      if (!n.IsMap()) wrong(n);
      mapping(n, entry["keys"], key + ".");
      return;
    }
    if (shape == "list") {
      if (!n.IsSequence()) wrong(n);
      for (const auto& item : n) {
        if (!item.IsScalar() || missing(item)) wrong(item);
      }
      return;
    }
    if (!n.IsScalar()) wrong(n);
    const std::string& text = n.Scalar();
    if (kind["pattern"] && !std::regex_match(text, pattern(kind["pattern"].as<std::string>()))) {
      wrong(n);
    }
    if (kind["positive"] && kind["positive"].as<bool>() && !(std::strtod(text.c_str(), nullptr) > 0)) {
      wrong(n);
    }
  }

  // Each of the schema's patterns compiled once, however many keys take
  // it: making a std::regex costs 0.1 ms, more than checking the whole file.
  const std::regex& pattern(const std::string& text) {
    auto found = patterns_.find(text);
    if (found == patterns_.end()) found = patterns_.emplace(text, std::regex(text)).first;
    return found->second;
  }

  [[noreturn]] void fail(const char* message, const Words& words) {
    throw SchemaFault{say(schema_, message, words)};
  }

  const YAML::Node& schema_;
  const std::string& file_;
  std::map<std::string, std::regex> patterns_;
};

// The whole file, or false with the system's words for why not.
bool read_whole(const std::string& path, std::string& text, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return why.empty();
}

// The number a value checked against the schema spells.
double number(const YAML::Node& n) { return std::strtod(n.Scalar().c_str(), nullptr); }

}  // namespace

Error read_task_file(const std::string& path, TaskFile& task) {
  std::string text, why;
  bool read = read_whole(path, text, why);
  // The bundled task file, byte for byte, was checked when judge was built:
  // parsing the schema and the file costs more than the rest of judge's
  // start before its first run.
  if (read && bundled_task.text && text.size() == bundled_task.size &&
      std::memcmp(text.data(), bundled_task.text, text.size()) == 0) {
    task = bundled_task.task;
    return {};
  }
  YAML::Node schema = YAML::Load(facts::task_file_yaml);
  if (!read) return Error(say(schema, "unreadable", {{"file", path}, {"reason", why}}));
  // yaml-cpp reports by exceptions, and so does the schema's checker: each
  // is caught here and becomes the task file's error.
  try {
    std::vector<YAML::Node> documents = YAML::LoadAll(text);
    if (documents.size() > 1) return Error(say(schema, "several documents", {{"file", path}}));
    if (documents.empty() || !documents[0].IsMap()) {
      return Error(say(schema, "not keys", {{"file", path}}));
    }
    const YAML::Node& root = documents[0];
    Checker(schema, path).mapping(root, schema["keys"], "");
    YAML::Node limits = root["limits"];
    task.time_limit_seconds = number(limits["time"]);
    task.memory_mib = number(limits["memory"]);
    task.output_mib = number(limits["output"]);
    task.time_safety_margin = number(limits["time_safety_margin"]);
    task.time_multiplier = number(limits["time_multiplier"]);
    task.processes = static_cast<int>(number(limits["processes"]));
    return {};
  } catch (const SchemaFault& f) {
    return Error(f.message);
  } catch (const YAML::Exception& e) {
    bool marked = !e.mark.is_null();
    return Error(say(schema, "not yaml",
                     {{"file", path},
                      {"line", marked ? std::to_string(e.mark.line + 1) : "?"},
                      {"column", marked ? std::to_string(e.mark.column + 1) : "?"},
                      {"reason", e.msg}}));
  }
}

}  // namespace judge
