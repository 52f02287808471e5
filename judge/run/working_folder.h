// An unsandboxed contestant's program's working folder: made fresh for its
// run, private to the run's user, holding the program's own files as hard
// links to judge's read-only copies of them (judge/sandbox/handed_in.h), so
// that nothing is copied per run and no run can change what the next one
// gets; also the run's HOME and TMPDIR. Removed with everything the run
// left in it once the run has ended. The sandbox gives a sandboxed run the
// same in its own /box.
#ifndef JUDGE_WORKING_FOLDER_H
#define JUDGE_WORKING_FOLDER_H

#include <optional>
#include <string>

#include "judge/run/fault.h"

namespace judge {

class WorkingFolder {
 public:
  WorkingFolder() = default;
  ~WorkingFolder() { remove(); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Makes the folder `path`, which must not exist yet, with links to what
  // the folder `own_files` holds (its folders made anew, its symbolic
  // links copied); it belongs to `user` when given. On failure returns the
  // call and its error, with nothing left.
  Fault make(const std::string& path, const std::string& own_files, std::optional<unsigned> user);

  // Removes it and everything in it; only once nothing of its run runs.
  void remove();

 private:
  std::string path_;
};

}  // namespace judge

#endif
