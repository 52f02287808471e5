#include "judge/run/pump.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace judge {
namespace {

std::string scratch() {
  char name[] = "/tmp/pump_test.XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  return name;
}

std::string text_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes `bytes` into the pump's pipe in pieces, pumping after each, as
// the pool does when the pipe is readable.
void feed(Pump& pump, int write_end, const std::string& bytes, bool& write_failed) {
  write_failed = false;
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    std::string piece = bytes.substr(at, 1000);
    if (write(write_end, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
      write_failed = true;
      break;
    }
    pump.pump();
  }
  close(write_end);
  pump.drain();
}

TEST(Pump, OutputKeepsAtMostItsCapThenRefusesTheWriter) {
  std::string path = scratch();
  Pump pump;
  int write_end = -1;
  ASSERT_FALSE(pump.open(path, 2501, false, write_end));
  bool failed;
  std::signal(SIGPIPE, SIG_IGN);
  feed(pump, write_end, std::string(10000, 'x'), failed);
  EXPECT_TRUE(failed);  // the writer learns that its output goes nowhere
  EXPECT_EQ(pump.bytes(), 2501u);
  EXPECT_EQ(text_of(path), std::string(2501, 'x'));
  std::remove(path.c_str());
}

TEST(Pump, ErrorKeepsItsCapAndDropsTheRestWithoutFailingTheWriter) {
  std::string path = scratch();
  Pump pump;
  int write_end = -1;
  ASSERT_FALSE(pump.open(path, 1500, true, write_end));
  bool failed;
  feed(pump, write_end, std::string(1000, 'a') + std::string(9000, 'b'), failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(text_of(path), std::string(1000, 'a') + std::string(500, 'b'));
  std::remove(path.c_str());
}

TEST(Pump, WholeOutputUnderTheCap) {
  std::string path = scratch();
  Pump pump;
  int write_end = -1;
  ASSERT_FALSE(pump.open(path, 100, false, write_end));
  bool failed;
  feed(pump, write_end, "54\r\n", failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(pump.bytes(), 4u);
  EXPECT_EQ(text_of(path), "54\r\n");
  EXPECT_EQ(pump.fd(), -1);
  std::remove(path.c_str());
}

// An error pump makes its file on the first byte only: none for a run that
// writes nothing; what is already there is truncated, as an output's is;
// a file put there meanwhile is not written.
TEST(Pump, ErrorFileMadeOnTheFirstByteOnly) {
  struct Case {
    const char* what;
    std::string before;  // the file at the open; "-": none
    std::string during;  // put there after the open; "-": nothing
    std::string written;
    std::string after;  // "-": no file
  };
  const Case cases[] = {
      {"nothing written, no file", "-", "-", "", "-"},
      {"a byte written, the file made", "-", "-", "oops\n", "oops\n"},
      {"an earlier run's file, truncated", "old error\n", "-", "", ""},
      {"an earlier run's file, replaced", "old error\n", "-", "new\n", "new\n"},
      {"a file put there meanwhile, untouched", "-", "planted", "new\n", "planted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = scratch();
    std::remove(path.c_str());
    if (c.before != "-") std::ofstream(path) << c.before;
    Pump pump;
    int write_end = -1;
    ASSERT_FALSE(pump.open(path, 100, true, write_end, true));
    if (c.during != "-") std::ofstream(path) << c.during;
    bool failed;
    feed(pump, write_end, c.written, failed);
    EXPECT_FALSE(failed);
    pump.close();
    if (c.after == "-") {
      EXPECT_NE(access(path.c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(text_of(path), c.after);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace judge
