#include "judge/run/run_users.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/kcmp.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// Whether process 2 is the kernel's thread maker (kthreadd), which every
// kernel thread it starts shares its descriptor table with: its flags in
// /proc/2/stat say it is a kernel thread (PF_KTHREAD). Not so where
// judge's /proc is a PID namespace's without the kernel's threads: there
// process 2 is any process.
bool process_2_makes_kernel_threads(int proc) {
  char text[1024];
  int fd = openat(proc, "2/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The flags are the sixth field after the name, which may hold anything
  // but ends at the last ')'.
  const char* p = std::strrchr(text, ')');
  if (!p) return false;
  for (int field = 0; field < 7 && p; ++field) p = std::strchr(p + 1, ' ');
  if (!p) return false;
  constexpr unsigned long kernel_thread_flag = 0x00200000;  // PF_KTHREAD
  return (std::strtoul(p + 1, nullptr, 10) & kernel_thread_flag) != 0;
}

// Whether process `pid` is a kernel thread: it shares the descriptor table
// of the kernel's thread maker, as only the threads that maker starts do
// (a program the kernel starts, a helper or init, gets a table of its
// own). A kernel thread holds the kernel's own ids, root's; so the status
// text, which costs the kernel most of a scan to make, need not be read.
// Any failure (no kcmp in this kernel, a process gone) is no.
bool kernel_thread(const char* pid, bool kthreadd) {
  if (!kthreadd) return false;
  long n = std::strtol(pid, nullptr, 10);
  return n != 2 && syscall(SYS_kcmp, static_cast<pid_t>(n), 2, KCMP_FILES, 0, 0) == 0;
}

// Every user and group id (real, effective, saved, file system) of every
// process but the kernel's threads. Each status file is read once into a
// buffer, relative to one descriptor of /proc, and only its two id lines
// looked at: the kernel's making of the text is most of the cost, and a
// stream per file doubled it. (The owner of /proc/PID, cheaper still, is
// only the effective id, and root for a process that cannot be dumped.)
std::set<unsigned> process_ids() {
  std::set<unsigned> ids;
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return ids;
  bool kthreadd = process_2_makes_kernel_threads(proc);
  DIR* list = fdopendir(proc);
  if (!list) {
    close(proc);
    return ids;
  }
  char text[4096];
  while (dirent* e = readdir(list)) {
    if (std::strspn(e->d_name, "0123456789") != std::strlen(e->d_name)) continue;
    if (kernel_thread(e->d_name, kthreadd)) continue;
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

RunUsers::~RunUsers() {
  if (claiming_.joinable()) claiming_.join();
}

void RunUsers::start_claim(const IdRange& range, std::size_t slots) {
  if (geteuid() != 0) {
    error_ = claim(range, slots);  // nothing to look at
    return;
  }
  // The thread takes no signal: judge's stop signals are read by its
  // main thread, and one taken here would end judge with nothing undone.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  // The kernel starts a thread on its maker's CPU, where the two would
  // take turns: the claim goes on any other that judge may use.
  int beside = sched_getcpu();
  try {
    claiming_ = std::thread([this, range, slots, beside]() {
      cpu_set_t others;
      if (beside >= 0 && sched_getaffinity(0, sizeof others, &others) == 0) {
        CPU_CLR(static_cast<std::size_t>(beside), &others);
        if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
      }
      error_ = claim(range, slots);
    });
  } catch (const std::system_error&) {
    error_ = claim(range, slots);  // no thread to be had: here, then
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Error RunUsers::claimed() {
  if (claiming_.joinable()) claiming_.join();
  claimed_ = !error_;
  return error_;
}

std::optional<unsigned> RunUsers::of(std::size_t slot) const {
  // A run given an id before the claim was made whole could run as a user
  // that some process has; a slot without an id of its own, as root.
  if (!claimed_) std::abort();
  if (!root_) return std::nullopt;
  if (slot >= ids_.size()) std::abort();
  return ids_[slot];
}

}  // namespace judge
