#include "judge/sandbox/handed_in.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "checker/shown_line.h"
#include "judge/run/descriptors.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

// Opens `name` under the folder `dir` only if it resolves beneath it; a
// kernel without openat2 gets no symbolic link at all.
int open_beneath(int dir, const std::string& name, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH;
  long fd = syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) fd = openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  return static_cast<int>(fd);
}

std::string shown(const fs::path& p) { return checker::shown_line(p.string()); }

Error refuse(const fs::path& file, const std::string& reason) {
  return Error("cannot hand " + shown(file) + " to its run: " + reason);
}

std::string beneath_error(int error, const fs::path& folder) {
  if (error == EXDEV) return "a symbolic link out of " + shown(folder);
  if (error == ENOENT) return "a symbolic link to nothing";
  return std::strerror(error);
}

// Copies `length` bytes of `fd` from `at` to where `out` stands.
bool copy_range(int fd, int out, off_t at, off_t length) {
  char buffer[64 * 1024];
  while (length > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(length, sizeof buffer));
    ssize_t n = pread(fd, buffer, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;  // shorter than it was: the copy ends there
    if (!write_full(out, buffer, static_cast<std::size_t>(n))) return false;
    at += n;
    length -= n;
  }
  return true;
}

// Copies what `fd` holds into a new file `to`, read-only: executable by
// all when the original is by anyone. Only its data is copied, its holes
// stay holes: a file of a few bytes and a hole of gigabytes takes the same
// room in judge's work folder as on its own disk, and no time to copy.
bool copy_file(int fd, const struct stat& s, const fs::path& to, std::string& error) {
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) {
    if (errno == EEXIST) return true;  // handed in already
    error = std::strerror(errno);
    return false;
  }
  off_t end = lseek(fd, 0, SEEK_END);
  for (off_t at = 0; end >= 0 && at < end;) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // a hole to the end
    off_t hole = data < 0 ? -1 : lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || lseek(out.get(), data, SEEK_SET) < 0 ||
        !copy_range(fd, out.get(), data, std::min(hole, end) - data)) {
      error = std::strerror(errno);
      return false;
    }
    at = hole;
  }
  mode_t mode = (s.st_mode & 0111) ? 0555 : 0444;
  if (end < 0 || ftruncate(out.get(), end) != 0 || fchmod(out.get(), mode) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool make_folder(const fs::path& path, std::string& error) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  error = std::strerror(errno);
  return false;
}

struct Walk {
  int top;            // the folder handed in, that nothing may leave
  fs::path top_host;  // its path as the user wrote it
  fs::path copy;      // where its copy goes

  Error file(int fd, const struct stat& s, const fs::path& host, const fs::path& to) {
    std::string error;
    if (copy_file(fd, s, to, error)) return {};
    return refuse(host, "cannot copy it into " + shown(to.parent_path()) + ": " + error);
  }

  // Everything in the folder `dir`, `relative` beneath the top.
  Error folder(int dir, const fs::path& relative) {
    std::string reason;
    if (!make_folder(copy / relative, reason)) {
      return refuse(top_host / relative, "cannot copy it: " + reason);
    }
    int listing = dup(dir);
    DIR* d = listing < 0 ? nullptr : fdopendir(listing);
    if (!d) {
      if (listing >= 0) close(listing);
      return refuse(top_host / relative, std::strerror(errno));
    }
    Error error;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      fs::path host = top_host / relative / name;
      struct stat s;
      if (fstatat(dir, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
        error = refuse(host, std::strerror(errno));
      } else if (S_ISDIR(s.st_mode)) {
        Descriptor sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        error = sub.ok() ? folder(sub.get(), relative / name)
                         : refuse(host, std::strerror(errno));
      } else if (S_ISREG(s.st_mode)) {
        Descriptor fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!fd.ok()) {
          error = refuse(host, std::strerror(errno));
        } else if (fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
          error = refuse(host, "not a regular file");
        } else {
          error = file(fd.get(), opened, host, copy / relative / name);
        }
      } else if (S_ISLNK(s.st_mode)) {
        error = link(dir, name, relative / name);
      } else {
        error = refuse(host, "not a regular file, folder or symbolic link");
      }
      if (error) break;
    }
    closedir(d);
    return error;
  }

  // A link is handed in as a link, when what it points to lies beneath
  // the top folder: its target is then handed in too, or is nothing.
  Error link(int dir, const std::string& name, const fs::path& relative) {
    char target[4096];
    ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target - 1);
    if (n < 0) return refuse(top_host / relative, std::strerror(errno));
    target[n] = '\0';
    Descriptor probe(open_beneath(top, relative.string(), O_PATH));
    if (!probe.ok() && errno != ENOENT) {
      return refuse(top_host / relative, beneath_error(errno, top_host));
    }
    if (symlink(target, (copy / relative).c_str()) != 0 && errno != EEXIST) {
      return refuse(top_host / relative, std::string("cannot copy it: ") + std::strerror(errno));
    }
    return {};
  }
};

// Whether `place` is `folder` or lies beneath it (both normal).
bool within(const fs::path& place, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), place.begin(), place.end());
  return f == folder.end();
}

// Whether `place` is one of `places` or lies within one: that copy has it.
bool handed_in_already(const std::vector<HandedIn>& places, const std::string& place) {
  return std::any_of(places.begin(), places.end(),
                     [&](const HandedIn& earlier) { return within(place, earlier.place); });
}

}  // namespace

fs::path in_tree(const fs::path& tree, const std::string& place) {
  return tree / fs::path(place).relative_path();
}

void add_place(std::vector<HandedIn>& places, HandedIn handed_in) {
  if (handed_in_already(places, handed_in.place)) return;
  places.erase(std::remove_if(places.begin(), places.end(),
                              [&](const HandedIn& earlier) {
                                return within(earlier.place, handed_in.place);
                              }),
               places.end());
  places.push_back(std::move(handed_in));
}

Error hand_in(const std::string& host, const std::string& place, const fs::path& tree,
              std::vector<HandedIn>& places) {
  if (handed_in_already(places, place)) return {};
  std::error_code ec;
  fs::path path = fs::absolute(host, ec).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();  // "DIR/"
  if (ec || !path.has_filename()) return refuse(host, "not a file or folder of its own");
  fs::path folder = path.parent_path();
  Descriptor parent(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.ok()) return refuse(folder, std::strerror(errno));
  Descriptor fd(open_beneath(parent.get(), path.filename().string(), O_RDONLY | O_NONBLOCK));
  if (!fd.ok()) {
    int error = errno;
    struct stat s;
    bool is_link = fstatat(parent.get(), path.filename().c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(s.st_mode);
    return refuse(host, is_link ? beneath_error(error, folder) : std::strerror(error));
  }
  struct stat s;
  if (fstat(fd.get(), &s) != 0) return refuse(host, std::strerror(errno));
  std::string reason;
  if (!make_folder(tree, reason)) {
    return refuse(host, "cannot copy it into " + shown(tree) + ": " + reason);
  }
  fs::path copy;
  if (within(place, working_folder)) {
    // The folders on the way to its place, as the run sees them.
    copy = in_tree(tree, place);
    fs::path on_the_way = tree;
    for (const fs::path& part : copy.parent_path().lexically_relative(tree)) {
      if (part == ".") continue;
      on_the_way /= part;
      if (!make_folder(on_the_way, reason)) {
        return refuse(host, "cannot copy it into " + shown(on_the_way) + ": " + reason);
      }
    }
  } else {
    // A number of its own: the copy of a place that a folder took over stays.
    std::size_t number = places.size();
    while (fs::exists(fs::symlink_status(tree / std::to_string(number), ec))) ++number;
    copy = tree / std::to_string(number);
  }
  Walk walk{fd.get(), host, copy};
  Error error = S_ISREG(s.st_mode)   ? walk.file(fd.get(), s, host, copy)
                : S_ISDIR(s.st_mode) ? walk.folder(fd.get(), "")
                                     : refuse(host, "not a regular file or folder");
  if (!error) add_place(places, {place, copy});
  return error;
}

Error hand_in_command(const std::vector<std::string>& command, const fs::path& tree,
                      std::vector<HandedIn>& places) {
  for (std::size_t i = 0; i < command.size(); ++i) {
    const std::string& word = command[i];
    struct stat s;
    bool names_a_file = (i > 0 || word.find('/') != std::string::npos) &&
                        lstat(word.c_str(), &s) == 0;
    if (!names_a_file) continue;
    fs::path inside = (fs::path(word).is_absolute() ? fs::path(word)
                                                    : fs::path(working_folder) / word)
                          .lexically_normal();
    if (!inside.has_filename()) inside = inside.parent_path();  // "DIR/"
    if (Error e = hand_in(word, inside.string(), tree, places)) return e;
  }
  return {};
}

}  // namespace judge
