#include "judge/work_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <stdlib.h>
#include <sys/statvfs.h>

#include "checker/shown_line.h"

namespace fs = std::filesystem;

namespace judge {

Error WorkFolder::make() {
  const char* tmpdir = std::getenv("TMPDIR");
  base_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
  const std::string what =
      "cannot make a work folder in $TMPDIR (" + checker::shown_line(base_) + ")";
  std::string tmpl = (fs::path(base_) / "judge.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return errno_error(what, errno);
  path_ = tmpl;
  // Searchable but not readable by others: a run's user reaches the
  // copies of contestants' files in it by their names (a sandbox entered
  // as that user binds from them); every other file in it is judge's alone
  // (mode 0600), but the working folders of unsandboxed runs, each its
  // run's user's.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  ec);
  Error error = ec ? Error(what + ": " + ec.message()) : full();
  if (error) remove();
  return error;
}

Error WorkFolder::full() const {
  struct statvfs s;
  if (path_.empty() || statvfs(path_.c_str(), &s) != 0) return {};
  bool no_room = s.f_bavail == 0;
  bool no_file = s.f_files != 0 && s.f_favail == 0;  // some file systems count no files
  if (!no_room && !no_file) return {};
  return Error("$TMPDIR (" + checker::shown_line(base_) + ") is full: " + std::strerror(ENOSPC) +
               (no_room ? "" : " (no file can be made)"));
}

void WorkFolder::remove_beside() {
  if (path_.empty() || removing_.joinable()) return;
  try {
    removing_ = std::thread([path = path_] {
      std::error_code ec;
      fs::remove_all(path, ec);
    });
  } catch (const std::system_error&) {
    remove();  // no thread to be had: at once
    return;
  }
  path_.clear();
}

void WorkFolder::remove() {
  if (removing_.joinable()) removing_.join();
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
  path_.clear();
}

fs::path WorkFolder::own_files(std::size_t s) const {
  return path_ / ("own-" + std::to_string(s));
}

fs::path WorkFolder::source_copy(std::size_t s) const {
  return path_ / ("source-" + std::to_string(s));
}

fs::path WorkFolder::compile_messages(std::size_t s) const {
  return path_ / ("solution-" + std::to_string(s) + ".compile");
}

fs::path WorkFolder::test_file(const std::string& name, const char* what) const {
  return path_ / (name + what);
}

fs::path WorkFolder::run_file(std::size_t s, std::size_t t, const char* what) const {
  char name[64];
  std::snprintf(name, sizeof name, "s%zu-t%zu%s", s, t, what);
  return path_ / name;
}

}  // namespace judge
