// A run's standard output or error: a pipe that judge empties into a file
// of its work folder, keeping at most a given number of bytes, so that the
// run never holds a jury path and never takes more of the disk than that.
// Output stops being read at its cap (the limit plus one byte): the run's
// next write fails, and the run has passed the limit. Error goes on being
// read and dropped past its cap, so that it costs the run nothing.
#ifndef JUDGE_PUMP_H
#define JUDGE_PUMP_H

#include <cstdint>
#include <string>

#include "judge/run/fault.h"

namespace judge {

class Pump {
 public:
  Pump() = default;
  ~Pump() { close(); }
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // Creates `path` and the pipe; `write_end` is the run's end of it.
  // `on_first_byte`: a `path` that is not there is made only once there
  // is a byte to keep, so that a run that writes nothing costs no file
  // (most runs write no error); a reader takes no file as empty.
  Fault open(const std::string& path, std::uint64_t most, bool drop_past_cap, int& write_end,
             bool on_first_byte = false);

  // The pipe's read end while there is more to read, or -1.
  int fd() const { return pipe_; }

  // Moves what the pipe holds now into the file.
  void pump();

  // Moves the rest, once nothing can write to the pipe any more.
  void drain();

  std::uint64_t bytes() const { return bytes_; }
  void close();

 private:
  bool move_some();
  bool write_kept(const char* bytes, std::uint64_t n);
  std::string path_;  // still to be made, on the first byte
  int pipe_ = -1, file_ = -1;
  std::uint64_t most_ = 0, bytes_ = 0;
  bool drop_past_cap_ = false;
};

}  // namespace judge

#endif
