#include "judge/task_file.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "judge/scratch_test.h"

namespace fs = std::filesystem;

namespace {

class TaskFileTest : public judge::ScratchTest {
 protected:
  std::string write(const std::string& text) {
    std::string path = (scratch / "task.yaml").string();
    std::ofstream(path) << text;
    return path;
  }
};

// A good task file, with the limit `key`'s value replaced by `value`
// (removed when `value` is null).
std::string limits(const std::string& key = "", const char* value = nullptr) {
  const char* const keys[][2] = {{"time", "1.5"}, {"memory", "256"}, {"output", "8"},
                                 {"processes", "64"}, {"time_multiplier", "5"},
                                 {"time_safety_margin", "2"}};
  std::string text =
      "name: Tiles\nshort_name: tiles\nsource: s\nlicense: l\nrights_owner: r\n"
      "samples: [01]\nlimits:\n";
  for (const auto& [k, v] : keys) {
    if (k == key && !value) continue;
    text += std::string("  ") + k + ": " + (k == key ? value : v) + "\n";
  }
  return text;
}

TEST_F(TaskFileTest, ReadsTheLimits) {
  judge::TaskFile task;
  judge::Error e = judge::read_task_file(write(limits()), task);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(task.time_limit_seconds, 1.5);
  EXPECT_EQ(task.memory_mib, 256);
  EXPECT_EQ(task.output_mib, 8);
  EXPECT_EQ(task.processes, 64);
  EXPECT_EQ(task.time_safety_margin, 2);
}

// Each failure names the file, then what is wrong with it, in the schema's
// words.
TEST_F(TaskFileTest, EachFaultNamesTheFileAndTheField) {
  struct Case {
    const char* label;
    std::string text;
    const char* why;
  } cases[] = {
      {"no limits", "name: Tiles\n", " has no short_name"},
      {"limits twice", limits() + "limits: 3\n", ": the key limits is given twice"},
      {"not keys at all", "- a\n- b\n", " does not hold keys and values"},
      {"a missing key", limits("memory"), " has no limits.memory"},
      {"a word", limits("memory", "lots"), ": limits.memory must be a positive number, not 'lots'"},
      {"zero", limits("time", "0"), ": limits.time must be a positive number, not '0'"},
      {"a negative margin", limits("time_safety_margin", "-1"),
       ": limits.time_safety_margin must be a positive number, not '-1'"},
      {"a list", limits("output", "[1]"), ": limits.output must be a positive number, not a list"},
      {"a fraction of a process", limits("processes", "2.5"),
       ": limits.processes must be a positive whole number, not '2.5'"},
      {"bad YAML", "limits: {time: [\n", " is not valid YAML: line "},
  };
  for (const Case& c : cases) {
    std::string path = write(c.text);
    judge::TaskFile task;
    judge::Error e = judge::read_task_file(path, task);
    EXPECT_TRUE(e) << c.label;
    EXPECT_EQ(e.message().rfind("the task file " + path, 0), 0u) << c.label << ": "
                                                               << e.message();
    EXPECT_NE(e.message().find(c.why), std::string::npos) << c.label << ": " << e.message();
  }
}

// A file that cannot be read, whichever way yaml-cpp would meet it, is
// named with the system's words: never an exception out of the reader.
TEST_F(TaskFileTest, AFileThatCannotBeRead) {
  const std::pair<fs::path, const char*> cases[] = {
      {scratch / "missing.yaml", "No such file or directory"}, {scratch, "Is a directory"}};
  for (const auto& [path, why] : cases) {
    judge::TaskFile task;
    judge::Error e = judge::read_task_file(path.string(), task);
    EXPECT_EQ(e.message(), "the task file " + path.string() + ": cannot be read: " + why) << path;
  }
}

}  // namespace

// The bundled task file, built into judge with its values, gives what a
// full read of the same text gives: a file of those bytes and one more
// line, which is read in full.
TEST_F(TaskFileTest, TheBundledValuesAreThoseOfAFullRead) {
  ASSERT_NE(judge::bundled_task.text, nullptr);
  std::string text(judge::bundled_task.text, judge::bundled_task.size);
  judge::TaskFile bundled, full;
  judge::Error same = judge::read_task_file(write(text), bundled);
  ASSERT_FALSE(same) << same.message();
  judge::Error longer = judge::read_task_file(write(text + "# one more line\n"), full);
  ASSERT_FALSE(longer) << longer.message();
  const judge::TaskFile& built = judge::bundled_task.task;
  for (const judge::TaskFile* t : {&built, static_cast<const judge::TaskFile*>(&bundled)}) {
    EXPECT_EQ(t->time_limit_seconds, full.time_limit_seconds);
    EXPECT_EQ(t->memory_mib, full.memory_mib);
    EXPECT_EQ(t->output_mib, full.output_mib);
    EXPECT_EQ(t->time_safety_margin, full.time_safety_margin);
    EXPECT_EQ(t->time_multiplier, full.time_multiplier);
    EXPECT_EQ(t->processes, full.processes);
  }
}
