// The files of a solution that its sandbox gets: the program and every
// argument that names a file or folder. Each is opened here without
// following a symbolic link out of the folder it is in (a folder's whole
// tree stays beneath that folder), so that a link among a user's files
// cannot hand the sandbox a file the user only points at, read with
// judge's rights. What is opened is held open; the runs read it through
// the descriptor.
#ifndef JUDGE_HANDED_IN_H
#define JUDGE_HANDED_IN_H

#include <string>
#include <vector>

#include "judge/run/descriptors.h"
#include "judge/run/error.h"

namespace judge {

struct HandedIn {
  enum class Kind { file, folder, link };
  Kind kind = Kind::file;
  std::string inside;   // its path in the sandbox
  unsigned mode = 0;    // permission bits of a file
  Descriptor file;      // a file's contents, open for reading
  std::string target;   // what a link points to, a place beneath its folder
};

// Opens the file or folder at `host` (as the user wrote it) for the
// sandbox, at `inside` there, and everything in a folder, appending each
// to `out`. A refusal names the file and the reason.
Error hand_in(const std::string& host, const std::string& inside, std::vector<HandedIn>& out);

}  // namespace judge

#endif
