/*
 * Looks ahead whether a report can be written, and later writes it through a temporary file.
 * can_write() creates nothing and holds nothing open, so write_whole() still reports errors of its
 * own if the folder has changed in between.
 */
#include "judge/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "checker/shown_line.h"

namespace fs = std::filesystem;

namespace judge {

namespace {

std::string folder_of(const std::string& path) {
  // A bare name such as out.json has an empty parent, which stat would refuse, hence the '.'.
  fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

Error fail(const std::string& option, const std::string& path, const std::string& why) {
  return Error(option + ": cannot write " + checker::shown_line(path) + ": " + why);
}

}  // namespace

Error can_write(const std::string& option, const std::string& path) {
  struct stat s;
  std::string folder = folder_of(path);
  if (stat(folder.c_str(), &s) != 0) {
    return fail(option, path, "its folder " + checker::shown_line(folder) + ": " +
                                  std::strerror(errno));
  }
  if (!S_ISDIR(s.st_mode)) {
    return fail(option, path, checker::shown_line(folder) + " is not a folder");
  }
  // The folder's permissions count, not the file's: write_whole() creates and renames entries in
  // it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return fail(option, path, "its folder " + checker::shown_line(folder) + ": " +
                                  std::strerror(errno));
  }
  if (stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
    return fail(option, path, "it is a folder");
  }
  return {};
}

Error write_whole(const std::string& option, const std::string& path, const std::string& text) {
  // The same folder means the same file system, which rename needs.
  std::string temporary = (fs::path(folder_of(path)) / ".judge-report.XXXXXX").string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) return fail(option, path, std::strerror(errno));
  // Readable as a file the user made (mkstemp makes it 0600).
  mode_t mask = umask(0);
  // umask can be read only by setting it, so it is put back at once; 022 gives mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::size_t at = 0;
  errno = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  // A write that returns 0 sets no errno, so EIO stands in.
  int why = at < text.size() ? (errno ? errno : EIO) : 0;
  // close can report a write that failed late, so it is checked before the rename.
  if (close(fd) != 0 && !why) why = errno;
  if (!why && rename(temporary.c_str(), path.c_str()) != 0) why = errno;
  if (why) {
    unlink(temporary.c_str());
    return fail(option, path, std::strerror(why));
  }
  return {};
}

}  // namespace judge
