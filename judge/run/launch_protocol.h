// A launcher's run: the descriptors its program starts on beyond the
// standard streams, and what the launcher tells judge on its pipe. One
// contract for the code that starts the run (judge/run/spawn.cc) and reads
// its end (judge/run/run.cc), the sandbox's command line, which names the
// passed files by their descriptors (judge/sandbox/sandbox.cc), and the
// launcher itself (judge/sandbox/launch.cc). The launcher links the C
// library only, so this header holds nothing that needs the C++ library.
#ifndef JUDGE_LAUNCH_PROTOCOL_H
#define JUDGE_LAUNCH_PROTOCOL_H

namespace judge::launch {

// The launcher's pipe to judge.
constexpr int report_fd = 3;
// A compile's: the file the launcher writes the program it took out to
// (judge-launch --program).
constexpr int program_fd = 4;

// The files passed to a run (RunRequest::passed_files) are on
// first_passed_fd, first_passed_fd + 1, ...
constexpr int first_passed_fd = 10;
static_assert(report_fd > 2 && program_fd == report_fd + 1 && program_fd < first_passed_fd);

// The launcher writes `started` once it is set up; then a message:
// `cannot_start` and the errno of the program's exec, or `ended` and the
// program's wait status.
constexpr char started = 'S';
constexpr char cannot_start = 'E';
constexpr char ended = 'W';

// A message: its kind, then the int in the machine's byte order.
constexpr unsigned message_size = 1 + sizeof(int);

inline void encode(char kind, int value, char (&message)[message_size]) {
  message[0] = kind;
  for (unsigned i = 0; i < sizeof value; ++i) message[1 + i] = reinterpret_cast<char*>(&value)[i];
}

inline void decode(const char (&message)[message_size], char& kind, int& value) {
  kind = message[0];
  for (unsigned i = 0; i < sizeof value; ++i) reinterpret_cast<char*>(&value)[i] = message[1 + i];
}

// A kept box (judge-launch --serve, judge/sandbox/box_service.h): on
// report_fd a socket of datagrams in order (SOCK_SEQPACKET). The launcher
// says `started` (value 0) once the box is set up; then, for each
// RunOrder that judge sends, with the run's standard input, output and
// error and then its cgroup.procs descriptors attached, one message:
// `cannot_start` and the exec's errno, `ended` and the solution's wait
// status once nothing of the run is left, or `run_failed` and an errno when
// the run's namespaces could not be made (then the box ends).
constexpr char run_order = 'R';
constexpr char run_failed = 'F';

// A resource limit that the solution gets before its exec, as setrlimit
// takes it.
struct ResourceLimit {
  int resource;
  unsigned long long soft, hard;
};
constexpr int most_resource_limits = 8;
constexpr int order_streams = 3;  // standard input, output and error
constexpr int most_joins = 4;     // cgroup v1's hierarchies

struct RunOrder {
  char kind;  // run_order
  int limit_count;
  ResourceLimit limits[most_resource_limits];
  int join_count;  // descriptors after the streams
};

}  // namespace judge::launch

#endif
