// A jury program's run: started directly on its files, in a process group
// of its own, held to its wall cap by whoever watches it; it is trusted to
// leave nothing behind but that group, and needs no cgroup or keeper. Its
// messages (standard error) go to a file only when it writes any: into
// memory first, written out at its end, so that a program that says
// nothing (most runs) costs no file made.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/reaper.h"
#include "judge/run/run_kinds.h"
#include "judge/run/spawn.h"

namespace judge {

namespace {

// Opens `path` for a jury program's messages: a file already there (a
// device, what an earlier run of the name left) as ever; in place of one
// that is not there, a file in memory (`in_memory`), for messages_kept().
int open_messages(const std::string& path, bool& in_memory) {
  in_memory = false;
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  in_memory = true;
  return memfd_create("messages", MFD_CLOEXEC);
}

// Writes what a program said into its file in memory, `memory`, as the
// file `path`, when it said anything.
Fault messages_kept(int memory, const std::string& path) {
  struct stat st;
  if (fstat(memory, &st) != 0) return {"fstat (a jury program's messages)", errno};
  if (st.st_size == 0) return {};
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return {"open (a jury program's messages)", errno};
  Fault f;
  char buffer[64 * 1024];
  for (off_t at = 0; !f && at < st.st_size;) {
    ssize_t n = pread(memory, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!write_full(file, buffer, static_cast<std::size_t>(n))) {
      f = {"write (a jury program's messages)", errno};
    }
    at += n;
  }
  close(file);
  return f;
}

class Direct : public Running {
 public:
  Direct(const Spawned& s, int output, int memory, std::string messages, double wall)
      : s_(s), output_(output), memory_(memory), messages_(std::move(messages)) {
    deadline_ = s.start + wall;
    track(s.pid);
  }
  ~Direct() override {
    if (s_.pid > 0) {
      kill_now();
      reap(s_.pid);
    }
    close_all({&s_.pidfd, &output_, &memory_});
  }
  void watch(std::vector<int>& fds) const override { fds.push_back(s_.pidfd); }
  double next_look() const override { return capped_ ? -1 : deadline_; }
  bool look() override {
    if (readable(s_.pidfd)) return true;
    if (!capped_ && monotonic_seconds() >= deadline_) {
      capped_ = true;
      kill_now();
    }
    return false;
  }
  void kill_now() override {
    kill(-s_.pid, SIGKILL);  // the program's process group
    kill(s_.pid, SIGKILL);   // and the program, should it have left it
  }
  RunEnd finish() override {
    RunEnd end;
    rusage used{};
    int status = reap_group(s_.pid, &used);
    s_.pid = -1;
    end.wall_seconds = monotonic_seconds() - s_.start;
    end.cpu_seconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    end.peak_kib = used.ru_maxrss;
    struct stat st;
    end.output_bytes = fstat(output_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    classify(end, status, capped_ ? std::optional(RunEnd::How::wall_cap) : std::nullopt, -1);
    if (memory_ >= 0) {
      if (Fault f = messages_kept(memory_, messages_)) end = fault_end(f);
    }
    return end;
  }

 private:
  Spawned s_;
  int output_;
  int memory_;  // its messages in memory, or -1: in their file already
  std::string messages_;
  double deadline_;
  bool capped_ = false;
};

}  // namespace

std::unique_ptr<Running> start_jury_program(const RunRequest& request) {
  int in = open(request.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(request.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool in_memory = false;
  int err = open_messages(request.stderr_path, in_memory);
  if (in < 0 || out < 0 || err < 0) {
    int e = errno;
    close_all({&in, &out, &err});
    return ended(Fault{"open (a jury program's stream)", e});
  }
  std::vector<char*> args = argv_of(request);
  SpawnPlan plan;
  plan.argv = args.data();
  plan.in = in;
  plan.out = out;
  plan.err = err;
  plan.limits = &request.limits;
  Spawned s = spawn(plan);
  close_all({&in});
  if (!in_memory) close_all({&err});
  if (s.pid < 0) {
    close_all({&out, &err});
    if (s.fault) return ended(s.fault);
    return not_started(request, s.exec_errno);
  }
  return std::make_unique<Direct>(s, out, in_memory ? err : -1, request.stderr_path,
                                  request.limits.wall_seconds);
}

}  // namespace judge
