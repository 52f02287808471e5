/*
 * Checks dos::TextOutput by writing to memory files and reading back the exact bytes, then by
 * writing to descriptors that must fail. Where the destructor is to do the flushing, the stream
 * lives in an inner block that closes before the contents are compared. The other tests flush with
 * endl and look while the stream still exists.
 */
#include "dos/text_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "dos/test_files.h"

namespace {

using dos::testing::contents;
using dos::testing::empty_memory_file;
using namespace std::string_literals;

TEST(TextOutput, WritesEveryLineFeedAsCrLf) {
  struct Case {
    std::string text, dos, unix_;
  } cases[] = {
      {"Argument error \n", "Argument error \r\n", "Argument error \n"},
      {"\n\n", "\r\n\r\n", "\n\n"},
      {"a\rb\r\n", "a\rb\r\r\n", "a\rb\r\n"},  // nothing but LF changes
      {"\x1a\x80\xff", "\x1a\x80\xff", "\x1a\x80\xff"},
      {"no end", "no end", "no end"},
  };
  for (const Case& c : cases) {
    int dos_fd = empty_memory_file(), unix_fd = empty_memory_file();
    {
      dos::TextOutput dos_out(dos_fd);
      dos::TextOutput unix_out(unix_fd, dos::LineEnds::lf);
      dos_out << c.text.c_str();
      unix_out << c.text.c_str();
    }
    EXPECT_EQ(contents(dos_fd), c.dos);
    EXPECT_EQ(contents(unix_fd), c.unix_);
    ::close(dos_fd);
    ::close(unix_fd);
  }
}

// LLONG_MIN has no positive counterpart in long long, so a conversion that negated it would
// overflow.
TEST(TextOutput, WritesIntegersInPlainDecimal) {
  struct Case {
    long long n;
    std::string text;
  } cases[] = {{0, "0"},           {7, "7"},
               {-1, "-1"},         {32767, "32767"},
               {-32768, "-32768"}, {40000, "40000"},
               {LLONG_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) {
    int fd = empty_memory_file();
    {
      dos::TextOutput out(fd);
      out << c.n;
    }
    EXPECT_EQ(contents(fd), c.text);
    ::close(fd);
  }
}

TEST(TextOutput, EndlWritesCrLfAndFlushes) {
  int fd = empty_memory_file();
  dos::TextOutput out(fd);
  out << 0 << dos::endl;
  // The stream is still alive, so only the flush in endl can have delivered these bytes.
  EXPECT_EQ(contents(fd), "0\r\n");
  out << "Cannot open input file " << "in put" << dos::endl;
  EXPECT_EQ(contents(fd), "0\r\nCannot open input file in put\r\n");
  ::close(fd);
}

TEST(TextOutput, KeepsOrderPastItsBuffer) {
  std::string text, expected;
  // Three letters and one CR LF make five bytes, so the CR at index 511 ends the first 512-byte
  // buffer and its LF starts the next.
  for (int i = 0; i < 2000; ++i) {
    text += static_cast<char>('a' + i % 26);
    expected += static_cast<char>('a' + i % 26);
    if (i % 3 == 0) {
      text += '\n';
      expected += "\r\n";
    }
  }
  int fd = empty_memory_file();
  {
    dos::TextOutput out(fd);
    out << text.c_str();
  }
  EXPECT_EQ(contents(fd), expected);
  ::close(fd);
}

TEST(TextOutput, RemembersAFailedWrite) {
  // Linux fails writes to this device with ENOSPC.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  dos::TextOutput out(full);
  out << 54 << dos::endl;
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), ENOSPC);
  ::close(full);
}

TEST(TextOutput, ClosedPipeIsAFailedWrite) {
  // Left at its default action, SIGPIPE would end the test process before write() could return
  // EPIPE.
  auto old = std::signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  dos::TextOutput out(p[1]);
  // The bytes stay in the buffer until endl flushes, and that is when the write fails.
  out << "10\n" << dos::endl;
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), EPIPE);
  ::close(p[1]);
  std::signal(SIGPIPE, old);
}

}  // namespace
