// judge-launch --serve: a box kept for one solution in one job slot, that
// runs the solution once for each order judge sends (judge/run/launch_protocol.h),
// each run in namespaces of its own, made afresh below the box's: a user
// namespace (the box's user mapped to itself, no privilege anywhere else),
// a PID namespace whose first process is the run's own init, an IPC
// namespace, and a mount namespace in which each writable folder of the box
// (the working folder, /tmp, /dev/shm) is an empty tmpfs again, with the
// solution's own files bound at their places as the box had them. When the
// run's init ends, the kernel ends every process of the run and waits for
// them, and its namespaces go with the last of them: no process, file,
// shared memory, semaphore, message queue or descriptor of one run reaches
// the next, nor the numbers the kernel counts in them (process ids, inode
// numbers). The box's network namespace is shared by its runs: the
// system-call filter allows no socket but a Unix one, which dies with its
// process or lives as a file in a writable folder.
//
// The launcher itself runs outside the filter (it makes namespaces, which
// the filter refuses); each run's init installs it, with its privileges in
// its own user namespace dropped, before it starts the solution.
#include "judge/sandbox/box_service.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/mount.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/launch_protocol.h"

namespace {

namespace launch = judge::launch;

constexpr int judge_socket = launch::report_fd;

// What a fresh writable folder holds again: the box's entries beneath it
// at its start, each a folder, a link or a file that bubblewrap bound or
// copied there.
constexpr int most_entries = 4096;
constexpr int most_folders = 8;
constexpr int path_bytes = 1024;

struct Entry {
  char path[path_bytes];
  enum Kind { folder, link, bound } kind;
  mode_t mode;
  char target[path_bytes];  // a link's
};

struct Folder {
  const char* path;
  mode_t mode;
  unsigned long long bytes;
};

Folder folders[most_folders];
int folder_count = 0;

// The files each run gets bound read-only in its fresh folders: the box's
// own in its root (bound from judge's copy, or copied), and the place.
struct Own {
  const char* copy;
  const char* place;
};
Own owns[most_entries];
int own_count = 0;
Entry* entries = nullptr;  // most_entries of them, in the order they are made again
int entry_count = 0;

sock_filter filter_code[4096];
sock_fprog filter{0, filter_code};

mode_t start_umask = 022;
// The box's user and group, as the box's own namespace maps them: in a
// run's namespace, before its map is written, they are unmapped.
uid_t box_uid = 0;
gid_t box_gid = 0;

bool tell(char kind, int value) {
  char message[launch::message_size];
  launch::encode(kind, value, message);
  return send(judge_socket, message, sizeof message, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(sizeof message);
}

bool joined(const char* a, const char* b, char (&out)[path_bytes]) {
  int n = std::snprintf(out, sizeof out, "%s/%s", a, b);
  return n > 0 && n < static_cast<int>(sizeof out);
}

// Records what `path` holds, folders before what they hold.
bool record(const char* path, int depth) {
  if (depth > 64) return false;
  DIR* d = opendir(path);
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (entry_count == most_entries) {
      ok = false;
      break;
    }
    Entry& x = entries[entry_count];
    struct stat s;
    if (!joined(path, e->d_name, x.path) || lstat(x.path, &s) != 0) {
      ok = false;
      break;
    }
    ++entry_count;
    x.mode = s.st_mode & 07777;
    if (S_ISDIR(s.st_mode)) {
      x.kind = Entry::folder;
      if (!record(x.path, depth + 1)) {
        ok = false;
        break;
      }
    } else if (S_ISLNK(s.st_mode)) {
      x.kind = Entry::link;
      ssize_t n = readlink(x.path, x.target, sizeof x.target - 1);
      if (n < 0) {
        ok = false;
        break;
      }
      x.target[n] = '\0';
    } else {
      x.kind = Entry::bound;  // each run binds it, read-only
    }
  }
  closedir(d);
  return ok;
}

// The box as it starts: its writable folders, what they hold, the filter.
bool record_box(int argc, char** argv, int& first, int& filter_fd) {
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    if (std::strcmp(argv[first], "--own") == 0 && first + 2 < argc && own_count < most_entries) {
      owns[own_count++] = {argv[first + 1], argv[first + 2]};
      ++first;
    } else if (std::strcmp(argv[first], "--serve") == 0) {
      filter_fd = std::atoi(argv[first + 1]);
    } else if (std::strcmp(argv[first], "--fresh") == 0 && folder_count < most_folders) {
      Folder& f = folders[folder_count++];
      f.path = argv[first + 1];
      struct stat s;
      struct statfs fs;
      if (lstat(f.path, &s) != 0 || !S_ISDIR(s.st_mode) || statfs(f.path, &fs) != 0) return false;
      f.mode = s.st_mode & 07777;
      f.bytes = static_cast<unsigned long long>(fs.f_blocks) * fs.f_bsize;
    } else {
      return false;
    }
  }
  if (filter_fd < 0 || first >= argc) return false;
  static Entry storage[most_entries];
  entries = storage;
  for (int i = 0; i < folder_count; ++i) {
    if (!record(folders[i].path, 0)) return false;
  }
  ssize_t n = read(filter_fd, filter_code, sizeof filter_code);
  if (n <= 0 || n % static_cast<ssize_t>(sizeof(sock_filter)) != 0) return false;
  filter.len = static_cast<unsigned short>(n / static_cast<ssize_t>(sizeof(sock_filter)));
  close(filter_fd);
  box_uid = getuid();
  box_gid = getgid();
  start_umask = umask(0);
  umask(start_umask);
  return true;
}

int write_text(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ssize_t n = write(fd, text, std::strlen(text));
  int e = n == static_cast<ssize_t>(std::strlen(text)) ? 0 : (n < 0 ? errno : EIO);
  close(fd);
  return e;
}

// The run's user namespace maps the box's user and group to themselves,
// written by its init from inside (it holds every capability there). The
// files are its own only while it is dumpable: it is so for those three
// writes alone, before any process of the run exists.
int map_user() {
  uid_t uid = box_uid;
  gid_t gid = box_gid;
  if (prctl(PR_SET_DUMPABLE, 1) != 0) return errno;
  char map[64];
  std::snprintf(map, sizeof map, "%u %u 1\n", uid, uid);
  int e = write_text("/proc/self/uid_map", map);
  if (e == 0) e = write_text("/proc/self/setgroups", "deny");
  std::snprintf(map, sizeof map, "%u %u 1\n", gid, gid);
  if (e == 0) e = write_text("/proc/self/gid_map", map);
  if (prctl(PR_SET_DUMPABLE, 0) != 0 && e == 0) e = errno;
  return e;
}

// In the run's mount namespace: each writable folder an empty tmpfs again,
// with the box's entries in it; each file bound read-only from the box's
// own, taken before the folder is covered.
int fresh_folders() {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  static int clones[most_entries];
  for (int i = 0; i < entry_count; ++i) {
    clones[i] = -1;
    if (entries[i].kind != Entry::bound) continue;
    clones[i] = static_cast<int>(
        syscall(SYS_open_tree, AT_FDCWD, entries[i].path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    if (clones[i] < 0) return errno;
  }
  for (int i = 0; i < folder_count; ++i) {
    char options[96];
    std::snprintf(options, sizeof options, "size=%llu,mode=%o", folders[i].bytes,
                  static_cast<unsigned>(folders[i].mode));
    if (mount("tmpfs", folders[i].path, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) return errno;
  }
  umask(0);
  for (int i = 0; i < entry_count; ++i) {
    const Entry& x = entries[i];
    switch (x.kind) {
      case Entry::folder:
        if (mkdir(x.path, x.mode) != 0) return errno;
        break;
      case Entry::link:
        if (symlink(x.target, x.path) != 0) return errno;
        break;
      case Entry::bound: {
        int fd = open(x.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        if (fd < 0) return errno;
        close(fd);
        mount_attr read_only{};
        read_only.attr_set = MOUNT_ATTR_RDONLY;
        if (syscall(SYS_mount_setattr, clones[i], "", AT_EMPTY_PATH, &read_only,
                    sizeof read_only) != 0 ||
            syscall(SYS_move_mount, clones[i], "", AT_FDCWD, x.path, MOVE_MOUNT_F_EMPTY_PATH) != 0) {
          return errno;
        }
        close(clones[i]);
        break;
      }
    }
  }
  for (int i = 0; i < own_count; ++i) {
    int clone = static_cast<int>(
        syscall(SYS_open_tree, AT_FDCWD, owns[i].copy, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    if (clone < 0) return errno;
    int fd = open(owns[i].place, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    mount_attr read_only{};
    read_only.attr_set = MOUNT_ATTR_RDONLY;
    int e = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    if (e == 0 && (syscall(SYS_mount_setattr, clone, "", AT_EMPTY_PATH, &read_only,
                           sizeof read_only) != 0 ||
                   syscall(SYS_move_mount, clone, "", AT_FDCWD, owns[i].place,
                           MOVE_MOUNT_F_EMPTY_PATH) != 0)) {
      e = errno;
    }
    close(clone);
    if (e != 0) return e;
  }
  umask(start_umask);
  return 0;
}

// No capability left in the run's user namespace, for the init and all it
// starts.
int drop_privileges() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return errno;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return errno;
  return 0;
}

struct Order {
  launch::RunOrder order;
  int fds[launch::order_streams + launch::most_joins];
  int fd_count;
};

// The solution: its streams, its limits, its exec. A failed exec's errno
// goes on `report`.
[[noreturn]] void start_solution(const Order& o, char** argv, int report) {
  int high = launch::order_streams + launch::most_joins + 3;
  if (dup2(report, high) < 0) _exit(127);
  for (int i = 0; i < launch::order_streams; ++i) {
    if (dup2(o.fds[i], i) < 0) _exit(127);
  }
  close_range(launch::order_streams, static_cast<unsigned>(high - 1), 0);
  close_range(static_cast<unsigned>(high + 1), ~0U, 0);
  fcntl(high, F_SETFD, FD_CLOEXEC);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int i = 0; i < o.order.limit_count; ++i) {
    const launch::ResourceLimit& l = o.order.limits[i];
    rlimit r{static_cast<rlim_t>(l.soft), static_cast<rlim_t>(l.hard)};
    if (setrlimit(l.resource, &r) != 0) {
      int e = errno;
      if (write(high, &e, sizeof e) < 0) _exit(127);
      _exit(127);
    }
  }
  execvp(argv[0], argv);
  int e = errno;
  if (write(high, &e, sizeof e) < 0) _exit(127);
  _exit(127);
}

// The run's init, process 1 of its PID namespace: it maps its user
// namespace, joins the run's cgroups, makes the folders afresh, gives up
// its privileges, starts the solution and says on `result` how it ended.
// Its own end ends the rest of the run.
// The init's last word, on `result`; its exit ends the run.
[[noreturn]] void finish(int result, char kind, int value) {
  char message[launch::message_size];
  launch::encode(kind, value, message);
  if (write(result, message, sizeof message) < 0) _exit(126);
  _exit(0);
}

[[noreturn]] void run_init(const Order& o, char** argv, int result) {
  auto fail = [&](char kind, int e) { finish(result, kind, e); };
  close(judge_socket);  // judge's alone, as in the launcher
  if (int e = map_user()) fail(launch::run_failed, e);
  for (int i = 0; i < o.order.join_count; ++i) {
    if (write(o.fds[launch::order_streams + i], "0\n", 2) != 2) fail(launch::run_failed, errno);
  }
  if (int e = fresh_folders()) fail(launch::run_failed, e);
  if (chdir(folders[0].path) != 0) fail(launch::run_failed, errno);
  if (int e = drop_privileges()) fail(launch::run_failed, e);
  int exec_report[2];
  if (pipe2(exec_report, O_CLOEXEC) != 0) fail(launch::run_failed, errno);
  pid_t solution = fork();
  if (solution < 0) fail(launch::cannot_start, errno);
  if (solution == 0) start_solution(o, argv, exec_report[1]);
  close(exec_report[1]);
  for (int i = 0; i < o.fd_count; ++i) close(o.fds[i]);
  int exec_errno = 0;
  if (read(exec_report[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno) {
    fail(launch::cannot_start, exec_errno);
  }
  // Orphans come to the init: each is reaped as it ends, until the
  // solution's own end.
  int status = 0;
  for (;;) {
    pid_t p = waitpid(-1, &status, 0);
    if (p == solution) break;
    if (p < 0 && errno != EINTR) _exit(126);
  }
  finish(result, launch::ended, status);
}

// Reads one order and its descriptors; false when judge has gone or sent
// something else.
bool read_order(Order& o) {
  iovec io{&o.order, sizeof o.order};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof o.fds)];
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(judge_socket, &m, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  o.fd_count = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    std::memcpy(o.fds, CMSG_DATA(c), static_cast<std::size_t>(count) * sizeof(int));
    o.fd_count = count;
  }
  bool whole = n == static_cast<ssize_t>(sizeof o.order) && !(m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) &&
               o.order.kind == launch::run_order && o.order.limit_count >= 0 &&
               o.order.limit_count <= launch::most_resource_limits && o.order.join_count >= 0 &&
               o.order.join_count <= launch::most_joins &&
               o.fd_count == launch::order_streams + o.order.join_count;
  if (!whole) {
    for (int i = 0; i < o.fd_count; ++i) close(o.fds[i]);
  }
  return whole;
}

// One run: its init made in fresh namespaces, its user mapped, its end
// waited for, and its message sent to judge; false when the box must end
// (the run could not be set up, or judge cannot be told).
bool serve_one(const Order& o, char** argv) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) {
    tell(launch::run_failed, errno);
    return false;
  }
  clone_args args{};
  args.flags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNS;
  args.exit_signal = SIGCHLD;
  pid_t init = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
  if (init == 0) {
    close(result[0]);
    run_init(o, argv, result[1]);
  }
  int e = init < 0 ? errno : 0;
  close(result[1]);
  for (int i = 0; i < o.fd_count; ++i) close(o.fds[i]);
  int status = 0;
  while (init > 0 && waitpid(init, &status, 0) < 0) {
    if (errno != EINTR) {
      e = errno;
      break;
    }
  }
  char message[launch::message_size];
  bool said = e == 0 && read(result[0], message, sizeof message) == static_cast<ssize_t>(sizeof message);
  close(result[0]);
  if (e != 0) {
    tell(launch::run_failed, e);
    return false;
  }
  // An init killed before it could say (a cap, the cgroup's memory): the
  // run ended as its init did.
  char kind = launch::ended;
  int value = status;
  if (said) launch::decode(message, kind, value);
  if (!tell(kind, value)) return false;
  return kind != launch::run_failed;
}

}  // namespace

int serve(int argc, char** argv) {
  int first = 1, filter_fd = -1;
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return 127;
  if (!record_box(argc, argv, first, filter_fd)) return 127;
  close_range(judge_socket + 1, ~0U, 0);
  if (!tell(launch::started, 0)) return 127;
  for (;;) {
    Order o;
    if (!read_order(o)) return 0;
    if (!serve_one(o, argv + first)) return 1;
  }
}
