#include "judge/run/working_folder.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace judge {

namespace {

// Links or makes in `to` everything in the folder `from`.
Fault link_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    fs::path target = to / e.path().filename();
    std::error_code type_ec;
    fs::file_status s = e.symlink_status(type_ec);
    if (fs::is_symlink(s)) {
      fs::path points_to = fs::read_symlink(e.path(), ec);
      if (ec || symlink(points_to.c_str(), target.c_str()) != 0) {
        return {"symlink (a run's own file)", ec ? ec.value() : errno};
      }
    } else if (fs::is_directory(s)) {
      if (mkdir(target.c_str(), 0755) != 0) return {"mkdir (a run's own folder)", errno};
      if (Fault f = link_tree(e.path(), target)) return f;
    } else if (link(e.path().c_str(), target.c_str()) != 0) {
      return {"link (a run's own file)", errno};
    }
  }
  if (ec) return {"opendir (a run's own files)", ec.value()};
  return {};
}

// Lets this user into every folder below `folder`, which a run of its own
// user may have closed.
void open_up(const fs::path& folder) {
  chmod(folder.c_str(), 0700);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    std::error_code type_ec;
    if (e.is_directory(type_ec) && !e.is_symlink(type_ec)) open_up(e.path());
  }
}

}  // namespace

Fault WorkingFolder::make(const std::string& path, const std::string& own_files,
                          std::optional<unsigned> user) {
  if (mkdir(path.c_str(), 0700) != 0) return {"mkdir (a run's working folder)", errno};
  path_ = path;
  Fault f;
  if (!own_files.empty()) f = link_tree(own_files, path);
  // The folder alone is the run's: what is linked into it stays judge's.
  if (!f && user && chown(path.c_str(), *user, *user) != 0) {
    f = {"chown (a run's working folder)", errno};
  }
  if (f) remove();
  return f;
}

void WorkingFolder::remove() {
  if (path_.empty()) return;
  // Most runs leave their folder as it was made, empty: one rmdir, which
  // removes nothing else, spares the walk.
  if (rmdir(path_.c_str()) == 0) {
    path_.clear();
    return;
  }
  std::error_code ec;
  if (fs::remove_all(path_, ec) == static_cast<std::uintmax_t>(-1) || ec) {
    open_up(path_);
    fs::remove_all(path_, ec);
  }
  path_.clear();
}

}  // namespace judge
