// The files of a contestant's program that its runs get: the program and
// every argument that names a file or folder, or a source to compile. Each
// is opened without following a symbolic link out of the folder it is in
// (a folder's whole tree stays beneath that folder), so that a link among
// a user's files cannot hand a run a file the user only points at, read
// with judge's rights; then it is copied, once, into a tree of judge's own
// (files read-only, folders, links as links): TREE/box holds what lies
// beneath the working folder, as the run sees it (an unsandboxed run's
// working folder links to it), and each place elsewhere is one numbered
// entry, TREE/N, so that an absolute path costs no folders of its own to
// make and remove. The list of places says which copy goes where.
// A sandbox gets each file of the tree bound read-only, or, where a run's
// user may not reach the tree, as a read-only copy that bubblewrap reads
// from a descriptor judge opens (judge/sandbox/sandbox.h); an unsandboxed
// run's working folder links to what TREE/box holds. Either way no run can
// change what the next one gets, and what the user changes meanwhile no
// run sees.
#ifndef JUDGE_HANDED_IN_H
#define JUDGE_HANDED_IN_H

#include <filesystem>
#include <string>
#include <vector>

#include "judge/run/error.h"

namespace judge {

// A run's working folder, as it sees it: the folder judge was started in
// stands for it, so that a relative word means the same there.
constexpr const char* working_folder = "/box";

// A file or folder handed in: its place in the run (an absolute path)
// and judge's copy of it.
struct HandedIn {
  std::string place;
  std::filesystem::path copy;
};

// Copies the file or folder at `host` (as the user wrote it), with all a
// folder holds, into `tree` for `place`, and adds it to `places`, the
// tree's (add_place). A place that is, or lies within, one handed in
// already is kept as that copy has it. A refusal names the file and the
// reason.
Error hand_in(const std::string& host, const std::string& place,
              const std::filesystem::path& tree, std::vector<HandedIn>& places);

// Adds `handed_in` to `places` unless it lies within one of them; the
// places within it go, its copy holding them: each place is bound once.
void add_place(std::vector<HandedIn>& places, HandedIn handed_in);

// Hands in every word of `command` that names an existing file or folder
// (the program itself only when it has a slash: otherwise it is looked up
// in PATH), each at its place: an absolute word at its path, a relative
// one beneath the working folder.
Error hand_in_command(const std::vector<std::string>& command, const std::filesystem::path& tree,
                      std::vector<HandedIn>& places);

// Where the tree holds a place beneath the working folder.
std::filesystem::path in_tree(const std::filesystem::path& tree, const std::string& place);

}  // namespace judge

#endif
