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

namespace {

// The subfolder of judge's copies of contestants' files.
constexpr const char* own_folder = "own";

}  // namespace

Error WorkFolder::make() {
  const char* tmpdir = std::getenv("TMPDIR");
  base_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string tmpl = (fs::path(base_) / "judge.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    return errno_error("cannot make a work folder in $TMPDIR (" + checker::shown_line(base_) + ")",
                       errno);
  }
  path_ = tmpl;
  // Searchable but not readable by others, and so is the folder of the
  // copies of contestants' files in it, which a run's user reaches (a
  // sandbox entered as that user binds from it); every other file in it is
  // judge's alone (mode 0600), but the working folders of unsandboxed runs,
  // each its run's user's.
  Error error;
  for (const fs::path& folder : {path_, path_ / own_folder}) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (!ec) {
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                      ec);
    }
    if (ec && !error) {
      error = Error("cannot make a work folder in $TMPDIR (" + checker::shown_line(base_) +
                    "): " + ec.message());
    }
  }
  if (!error) error = full();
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
  return path_ / own_folder / std::to_string(s);
}

fs::path WorkFolder::source_copy(std::size_t s) const {
  return path_ / own_folder / (std::to_string(s) + "-source");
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
