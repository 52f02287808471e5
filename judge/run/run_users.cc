#include "judge/run/run_users.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace judge {

namespace {

// The ids that the account files give a user or a group. (The files
// themselves, not the name service: judge is linked statically.)
std::set<unsigned> account_ids() {
  std::set<unsigned> ids;
  if (FILE* f = std::fopen("/etc/passwd", "re")) {
    while (passwd* p = fgetpwent(f)) {
      ids.insert(p->pw_uid);
      ids.insert(p->pw_gid);
    }
    std::fclose(f);
  }
  if (FILE* f = std::fopen("/etc/group", "re")) {
    while (group* g = fgetgrent(f)) ids.insert(g->gr_gid);
    std::fclose(f);
  }
  return ids;
}

// The ids of one "Uid:" or "Gid:" line of a /proc/PID/status text (real,
// effective, saved, file system), put into `ids`.
void line_ids(const char* text, const char* key, std::set<unsigned>& ids) {
  const char* p = std::strstr(text, key);
  if (!p) return;
  p += std::strlen(key);
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    unsigned long id = std::strtoul(p, &end, 10);
    if (end == p) break;
    ids.insert(static_cast<unsigned>(id));
    p = end;
  }
}

// Every user and group id (real, effective, saved, file system) of every
// process. Each status file is read once into a buffer, relative to one
// descriptor of /proc, and only its two id lines looked at: the kernel's
// making of the text is most of the cost, and a stream per file doubled it.
// (The owner of /proc/PID, cheaper still, is only the effective id, and
// root for a process that cannot be dumped.)
std::set<unsigned> process_ids() {
  std::set<unsigned> ids;
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return ids;
  DIR* list = fdopendir(proc);
  if (!list) {
    close(proc);
    return ids;
  }
  char text[4096];
  while (dirent* e = readdir(list)) {
    if (std::strspn(e->d_name, "0123456789") != std::strlen(e->d_name)) continue;
    char path[NAME_MAX + 16];
    std::snprintf(path, sizeof path, "%s/status", e->d_name);
    int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone meanwhile
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    line_ids(text, "\nUid:", ids);
    line_ids(text, "\nGid:", ids);
  }
  closedir(list);  // closes `proc` too
  return ids;
}

// Binds the abstract socket that claims `id` for this judge; an invalid
// descriptor when another process holds it.
Descriptor claim_id(unsigned id) {
  Descriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.ok()) return s;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "judge run user %u", id);
  socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(n));
  if (bind(s.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return Descriptor();
  return s;
}

}  // namespace

Error RunUsers::claim(const IdRange& range, std::size_t slots) {
  root_ = geteuid() == 0;
  if (!root_) return {};
  std::set<unsigned> accounts = account_ids(), processes = process_ids();
  std::size_t taken = 0;
  for (unsigned long id = range.first; id <= range.last && ids_.size() < slots; ++id) {
    unsigned u = static_cast<unsigned>(id);
    if (accounts.count(u) || processes.count(u)) {
      ++taken;
      continue;
    }
    Descriptor claim = claim_id(u);
    if (!claim.ok()) {
      ++taken;
      continue;
    }
    ids_.push_back(u);
    claims_.push_back(std::move(claim));
  }
  if (ids_.size() == slots) return {};
  return Error("too few unused user ids for " + std::to_string(slots) + " job slots in " +
               std::to_string(range.first) + "-" + std::to_string(range.last) + " (" +
               std::to_string(taken) + " in use: an account, a process or another judge): "
               "give --run-uids another range, or fewer --jobs");
}

std::optional<unsigned> RunUsers::of(std::size_t slot) const {
  if (!root_) return std::nullopt;
  // A slot without an id of its own would run as root.
  if (slot >= ids_.size()) std::abort();
  return ids_[slot];
}

}  // namespace judge
