// judge's work folder: a folder of its own in $TMPDIR (or /tmp) for the
// answers, judge's copies of the solutions' files and their compiled
// programs, every run's output and error and the checker's reports, the
// working folders of unsandboxed runs, removed at the end. It names every
// file it holds.
#ifndef JUDGE_WORK_FOLDER_H
#define JUDGE_WORK_FOLDER_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "judge/run/error.h"

namespace judge {

class WorkFolder {
 public:
  WorkFolder() = default;  // none yet
  ~WorkFolder() { remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  // Makes it; a failure names $TMPDIR, its path and the error.
  Error make();
  // Removes it, once a removal begun beside has ended.
  void remove();
  // Begins its removal on a thread of its own, so that judge's last steps
  // (the runs' cgroups removed, the boxes ended) go on beside it; remove()
  // and the destructor wait for it. Nothing may be read from it after.
  void remove_beside();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // A fault when its file system has no room or no file left: a run that
  // wrote there may then have lost what it wrote.
  Error full() const;

  // judge's copies (judge/sandbox/handed_in.h) of the files that solution
  // `s`'s runs get, its compiled program among them, and of its source
  // alone, which its compile gets: folders of the work folder, which a
  // run's user can search but not list. Then its compiler's messages.
  std::filesystem::path own_files(std::size_t s) const;
  std::filesystem::path source_copy(std::size_t s) const;
  std::filesystem::path compile_messages(std::size_t s) const;
  // A file of the test named `name`: its answer ".ans", the validator's
  // and kelmo's messages ".validator", ".kelmo", the checker's report on
  // kelmo's answer against the test's own answer file ".agree", the
  // generator's messages for a generated test ".generator".
  std::filesystem::path test_file(const std::string& name, const char* what) const;
  // A file of solution `s`'s run on test `t`: ".out", ".err", ".check".
  std::filesystem::path run_file(std::size_t s, std::size_t t, const char* what) const;

 private:
  std::filesystem::path path_;
  std::string base_;  // $TMPDIR
  std::thread removing_;
};

}  // namespace judge

#endif
