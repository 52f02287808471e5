#include "judge/run/kept_box.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/reaper.h"
#include "judge/run/run.h"
#include "judge/run/run_kinds.h"
#include "judge/run/solution_streams.h"
#include "judge/run/spawn.h"

namespace judge {

namespace {

// How long a box may take to set up, and to end once its socket is
// closed, before judge gives up on it.
constexpr double most_setup_seconds = 30;
constexpr int most_ending_ms = 1000;
// What is kept of the sandbox's message when it does not set up.
constexpr std::size_t kept_message_bytes = 4096;

bool wait_readable(int fd, int other, int ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
  for (;;) {
    int n = poll(p, other >= 0 ? 2 : 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p[0].revents != 0);
  }
}

}  // namespace

Fault KeptBox::begin(const RunRequest& request, const Cgroups& cgroups) {
  end();
  if (Fault f = cgroup_.make_for_box(cgroups)) return f;
  int pair[2], said[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    return {"socketpair", errno};
  }
  Descriptor judge_end(pair[0]), box_end(pair[1]);
  // The box's own standard error: bubblewrap's message when it cannot set
  // up. Each run's streams come with its order.
  if (pipe2(said, O_CLOEXEC | O_NONBLOCK) != 0) return {"pipe2", errno};
  Descriptor said_read(said[0]), said_write(said[1]);
  Descriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.ok()) return {"open (/dev/null)", errno};
  std::vector<int> passed;
  Fault f = open_passed(request.passed_files, passed);
  std::vector<char*> args = argv_of(request);
  SpawnPlan plan;
  plan.argv = args.data();
  plan.in = plan.out = null.get();
  plan.err = said_write.get();
  plan.launch = box_end.get();
  plan.passed = passed.data();
  plan.passed_count = static_cast<int>(passed.size());
  plan.user = request.user ? static_cast<int>(*request.user) : -1;
  plan.join = cgroup_.join().data();
  plan.join_count = static_cast<int>(cgroup_.join().size());
  plan.own_pid_namespace = true;
  Spawned s;
  if (!f) s = spawn(plan);
  for (int& fd : passed) close_all({&fd});
  box_end = Descriptor();
  said_write = Descriptor();
  if (f) return f;
  if (s.pid < 0) return s.fault ? s.fault : Fault{"execve (bwrap)", s.exec_errno};
  track(s.pid);
  pid_ = s.pid;
  pidfd_ = s.pidfd;
  pending_ = judge_end.release();
  said_ = said_read.release();
  setup_deadline_ = monotonic_seconds() + most_setup_seconds;
  return {};
}

Fault KeptBox::ready(std::string& message) {
  message.clear();
  if (serving()) return {};
  if (!starting()) return {"a kept box's start (none begun)", EINVAL};
  char m[launch::message_size];
  double left = setup_deadline_ - monotonic_seconds();
  int ms = left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
  if (wait_readable(pending_, -1, ms) &&
      recv(pending_, m, sizeof m, 0) == static_cast<ssize_t>(sizeof m) &&
      m[0] == launch::started) {
    socket_ = std::exchange(pending_, -1);
    close_all({&said_});
    return {};
  }
  // It ended, or hangs: what it said, once it has gone.
  Descriptor said_read(std::exchange(said_, -1));
  end();
  char text[kept_message_bytes];
  ssize_t n = read(said_read.get(), text, sizeof text);
  if (n > 0) message.assign(text, static_cast<std::size_t>(n));
  return {};
}

Fault KeptBox::order(const launch::RunOrder& order, const std::vector<int>& fds) {
  iovec io{const_cast<launch::RunOrder*>(&order), sizeof order};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) *
                                           (launch::order_streams + launch::most_joins))] = {};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  ssize_t n;
  do {
    n = sendmsg(socket_, &m, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof order)) {
    Fault f{"sendmsg (an order to a kept box)", n < 0 ? errno : EIO};
    end();
    return f;
  }
  return {};
}

bool KeptBox::read_message(char& kind, int& value) {
  char m[launch::message_size];
  ssize_t n;
  do {
    n = recv(socket_, m, sizeof m, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof m)) {
    end();
    return false;
  }
  launch::decode(m, kind, value);
  if (kind == launch::run_failed) end();
  return true;
}

void KeptBox::end() {
  // Its socket closed, an idle box ends by itself; one that does not is
  // killed, and the rest of it dies with bubblewrap.
  close_all({&socket_, &pending_, &said_});
  if (pid_ > 0) {
    if (!wait_readable(pidfd_, -1, most_ending_ms)) {
      kill(pid_, SIGKILL);
    }
    reap(pid_);
    pid_ = -1;
  }
  close_all({&pidfd_});
  // What bubblewrap's end left (it ends the rest of the box in the
  // kernel's time, not judge's). A cgroup that cannot be removed now goes
  // with judge's own at its end.
  reap_ended(cgroup_.kill_all());
  cgroup_.remove();
}

void KeptBox::let_go() { close_all({&socket_, &pending_, &said_}); }

bool KeptBox::gone() {
  if (pid_ > 0 && !wait_readable(pidfd_, -1, 0)) return false;
  end();
  return true;
}

}  // namespace judge
