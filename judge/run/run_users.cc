#include "judge/run/run_users.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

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

// Every user and group id (real, effective, saved, file system) of every
// process.
std::set<unsigned> process_ids() {
  std::set<unsigned> ids;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(e.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) != 0 && line.rfind("Gid:", 0) != 0) continue;
      std::istringstream fields(line.substr(4));
      for (unsigned id; fields >> id;) ids.insert(id);
    }
  }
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
