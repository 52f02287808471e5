#include "judge/run/pump.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "judge/run/descriptors.h"

namespace judge {

Fault Pump::open(const std::string& path, std::uint64_t most, bool drop_past_cap,
                 int& write_end, bool on_first_byte) {
  most_ = most;
  drop_past_cap_ = drop_past_cap;
  // A file already there (what an earlier run of the same name left, a
  // device) is truncated as ever; only one that is not there waits.
  file_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (on_first_byte ? 0 : O_CREAT),
                 0600);
  if (file_ < 0 && on_first_byte && errno == ENOENT) {
    path_ = path;
  } else if (file_ < 0) {
    return {"open (a run's output file)", errno};
  }
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return {"pipe2", errno};
  pipe_ = p[0];
  write_end = p[1];
  if (fcntl(pipe_, F_SETFL, O_NONBLOCK) != 0) return {"fcntl", errno};
  return {};
}

// One read; false at the end of the pipe, when nothing is there now, or
// once the output is at its cap.
bool Pump::move_some() {
  if (pipe_ < 0) return false;
  char buffer[64 * 1024];
  ssize_t n = read(pipe_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    if (n == 0 || errno != EAGAIN) close_all({&pipe_});
    return false;
  }
  std::uint64_t keep = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), most_ - bytes_);
  if (keep > 0 && write_kept(buffer, keep)) bytes_ += keep;
  if (bytes_ >= most_ && !drop_past_cap_) {
    close_all({&pipe_});
    return false;
  }
  return true;
}

bool Pump::write_kept(const char* bytes, std::uint64_t n) {
  if (file_ < 0 && !path_.empty()) {
    // Made now, where nothing was at the open: a file that is there was
    // put there meanwhile, and is not written.
    file_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    path_.clear();
  }
  return file_ >= 0 && write_full(file_, bytes, n);
}

void Pump::pump() {
  while (move_some()) {
  }
}

void Pump::drain() {
  // Every writer has gone, so what the pipe holds is all there is; a
  // writer that has not gone cannot make judge wait.
  pump();
  close_all({&pipe_});
}

void Pump::close() { close_all({&pipe_, &file_}); }

}  // namespace judge
