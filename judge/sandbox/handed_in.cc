#include "judge/sandbox/handed_in.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "checker/shown_line.h"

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
  return Error("cannot hand " + shown(file) + " to the sandbox: " + reason);
}

std::string beneath_error(int error, const fs::path& folder) {
  if (error == EXDEV) return "a symbolic link out of " + shown(folder);
  if (error == ENOENT) return "a symbolic link to nothing";
  return std::strerror(error);
}

struct Walk {
  int top;            // the folder handed in, that nothing may leave
  fs::path top_host;  // its path as the user wrote it
  std::vector<HandedIn>& out;

  Error file(Descriptor fd, const struct stat& s, const std::string& inside) {
    HandedIn h;
    h.kind = HandedIn::Kind::file;
    h.inside = inside;
    h.mode = s.st_mode & 07777;
    h.file = std::move(fd);
    out.push_back(std::move(h));
    return {};
  }

  // Everything in the folder `dir`, `relative` beneath the top.
  Error folder(int dir, const fs::path& relative, const std::string& inside) {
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
      std::string in = inside + "/" + name;
      struct stat s;
      if (fstatat(dir, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
        error = refuse(host, std::strerror(errno));
      } else if (S_ISDIR(s.st_mode)) {
        Descriptor sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        HandedIn h;
        h.kind = HandedIn::Kind::folder;
        h.inside = in;
        out.push_back(std::move(h));
        error = sub.ok() ? folder(sub.get(), relative / name, in)
                         : refuse(host, std::strerror(errno));
      } else if (S_ISREG(s.st_mode)) {
        Descriptor fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!fd.ok()) {
          error = refuse(host, std::strerror(errno));
        } else if (fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
          error = refuse(host, "not a regular file");
        } else {
          error = file(std::move(fd), opened, in);
        }
      } else if (S_ISLNK(s.st_mode)) {
        error = link(dir, name, relative / name, in);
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
  Error link(int dir, const std::string& name, const fs::path& relative, const std::string& in) {
    char target[4096];
    ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target - 1);
    if (n < 0) return refuse(top_host / relative, std::strerror(errno));
    target[n] = '\0';
    Descriptor probe(open_beneath(top, relative.string(), O_PATH));
    if (!probe.ok() && errno != ENOENT) {
      return refuse(top_host / relative, beneath_error(errno, top_host));
    }
    HandedIn h;
    h.kind = HandedIn::Kind::link;
    h.inside = in;
    h.target = target;
    out.push_back(std::move(h));
    return {};
  }
};

}  // namespace

Error hand_in(const std::string& host, const std::string& inside, std::vector<HandedIn>& out) {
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
  Walk walk{fd.get(), host, out};
  if (S_ISREG(s.st_mode)) return walk.file(std::move(fd), s, inside);
  if (!S_ISDIR(s.st_mode)) return refuse(host, "not a regular file or folder");
  HandedIn h;
  h.kind = HandedIn::Kind::folder;
  h.inside = inside;
  out.push_back(std::move(h));
  return walk.folder(fd.get(), "", inside);
}

}  // namespace judge
