#include "dos/text_input.h"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dos/test_files.h"

namespace {

using dos::testing::fd_holding;
using namespace std::string_literals;

// All that get() yields, until the end of the data.
std::string read_all(std::string_view bytes) {
  int fd = fd_holding(bytes);
  dos::TextInput in(fd);
  std::string got;
  // The int is compared before it is narrowed to char; narrowed first, a data byte could look like
  // the end value.
  for (int c; (c = in.get()) != dos::end_of_data;) got += static_cast<char>(c);
  ::close(fd);
  return got;
}

// The same, from the bytes in memory. On the heap: a stream on the stack
// could find an earlier stream's buffer, holding the same bytes, in its own.
std::string read_all_in_memory(std::string_view bytes) {
  auto in = std::make_unique<dos::TextInput>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             bytes.size());
  std::string got;
  for (int c; (c = in->get()) != dos::end_of_data;) got += static_cast<char>(c);
  return got;
}

TEST(TextInput, TranslatesCarriageReturnsAndCtrlZ) {
  struct Case {
    std::string raw, translated;
  } cases[] = {
      {"", ""},
      {"42\r\n", "42\n"},
      {"4\r2\n", "42\n"},
      {"\r\r\r", ""},
      {"a\r\r\nb\n\r", "a\nb\n"},
      {"ab\x1a" "cd", "ab"},
      {"\x1a" "42\n", ""},
      {"1\x1a\x1a" "2", "1"},
      {"\n\0\x80\xff\t "s, "\n\0\x80\xff\t "s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.raw), c.translated) << c.raw;
    EXPECT_EQ(read_all_in_memory(c.raw), c.translated) << c.raw;
  }
}

TEST(TextInput, EveryReadAfterCtrlZReportsTheEnd) {
  int fd = fd_holding("7\x1a" "8");
  dos::TextInput in(fd);
  EXPECT_EQ(in.get(), '7');
  // The 8 is still unread behind the Ctrl-Z, so the end has to stick over repeated calls.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in.peek(), dos::end_of_data);
    EXPECT_EQ(in.get(), dos::end_of_data);
  }
  ::close(fd);
}

TEST(TextInput, ReadsAcrossBufferRefills) {
  // Long enough to need several reads, with CRs and the Ctrl-Z far in.
  std::string raw, translated;
  // Makes 30000 letters and 4286 CRs.
  for (int i = 0; i < 30000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    raw += c;
    translated += c;
    if (i % 7 == 0) raw += '\r';
  }
  raw += "\x1a tail";
  EXPECT_EQ(read_all(raw), translated);
}

TEST(TextInput, FailedStreamReadsAsEmpty) {
  dos::TextInput in(-1);
  EXPECT_EQ(in.get(), dos::end_of_data);
  // Filled beforehand, so the empty string must come from getline itself.
  char line[8] = "junk";
  in.getline(line, sizeof line);
  EXPECT_STREQ(line, "");
}

TEST(TextInput, DoesNotWaitForMoreThanIsThere) {
  // Reading a pipe whose writer is still open returns what has arrived.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "12", 2), 2);
  dos::TextInput in(p[0]);
  // The write end is still open here: a stream that insisted on filling its buffer would block for
  // good.
  EXPECT_EQ(in.get(), '1');
  EXPECT_EQ(in.get(), '2');
  ::close(p[1]);
  EXPECT_EQ(in.get(), dos::end_of_data);
  ::close(p[0]);
}

struct LineCase {
  std::string raw;
  std::string line;  // what getline stores, with a 110-byte buffer
  int next;          // the byte the following get() yields
};

TEST(TextInputGetline, StoresAtMost109BytesOfTheFirstLine) {
  // 108 bytes leave room, so the line feed is consumed; 109 bytes and the NUL fill the buffer
  // exactly.
  std::string l108(108, 'x'), l109(109, 'y'), l110(110, 'z');
  LineCase cases[] = {
      {"", "", dos::end_of_data},
      {"\n42\n", "", '4'},
      {"\x1a" "42\n", "", dos::end_of_data},
      {"42", "42", dos::end_of_data},
      {"42\r\nnext", "42", 'n'},
      {" 42 \n", " 42 ", dos::end_of_data},
      {"4\x1a" "2\n", "4", dos::end_of_data},
      {"\x80\xff\x01\t\n", "\x80\xff\x01\t", dos::end_of_data},
      {l108 + "\n!", l108, '!'},
      {l109 + "\n!", l109, '\n'},  // full: the line feed is not looked at
      {l110 + "\n", l110.substr(0, 109), 'z'},
      {std::string(300, '\r') + "ok\n", "ok", dos::end_of_data},
  };
  for (const LineCase& c : cases) {
    int fd = fd_holding(c.raw);
    dos::TextInput in(fd);
    char line[110];
    in.getline(line, sizeof line);
    EXPECT_EQ(std::string(line), c.line) << c.raw;
    EXPECT_EQ(in.get(), c.next) << c.raw;
    ::close(fd);
  }
}

TEST(TextInputGetline, NulInsideTheLineIsStoredAndEndsTheText) {
  // Unsplit, \02 would be one octal escape.
  int fd = fd_holding("4\0" "2\nrest"s);
  dos::TextInput in(fd);
  char line[110];
  in.getline(line, sizeof line);
  EXPECT_STREQ(line, "4");
  // EXPECT_STREQ stops at the NUL, so the byte behind it is checked by index.
  EXPECT_EQ(line[2], '2');
  EXPECT_EQ(in.get(), 'r');
  ::close(fd);
}

}  // namespace
