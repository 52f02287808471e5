/*
 * Checks extract_integer by itself and then chained through IntegerReader. Each input sits in an
 * in-memory descriptor and is read through a TextInput, so carriage returns and Ctrl-Z are dealt
 * with before a number is parsed. Besides the result and the stored value, the tests look at the
 * next unread byte, because that is where a following extraction starts.
 */
#include "dos/integer_input.h"

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dos/test_files.h"

namespace {

using dos::Extraction;
using dos::testing::fd_holding;

struct Case {
  std::string input;
  Extraction result;
  int value;  // the stored value; 99 means left as it was
  int next;   // the first byte left unread after the extraction
};

// No row that succeeds stores 99, so a value still at 99 shows that the extraction did not write
// it.
constexpr int untouched = 99;
constexpr int end = dos::end_of_data;

// In "08" the 8 is no octal digit, so the leading 0 is the whole number and '8' stays unread; in
// "078" the 7 selects base 8 and the 8 ends the number at 7. The long runs of nines are held at
// 32769, which is out of range with either sign.
TEST(ExtractInteger, Table) {
  const Case cases[] = {
      // decimal, signs, white space
      {"42", Extraction::ok, 42, end},
      {" \t\n\v\f\r 42x", Extraction::ok, 42, 'x'},
      {"+5 ", Extraction::ok, 5, ' '},
      {"-5", Extraction::ok, -5, end},
      {"5+4", Extraction::ok, 5, '+'},
      {"1\r6", Extraction::ok, 16, end},
      {"- 5", Extraction::malformed, untouched, ' '},
      {"+-5", Extraction::malformed, untouched, '-'},
      {"-", Extraction::malformed, untouched, end},
      {"x", Extraction::malformed, untouched, 'x'},
      {"\x1c" "5", Extraction::malformed, untouched, 0x1c},  // not white space
      {"\xa0" "5", Extraction::malformed, untouched, 0xa0},
      {"", Extraction::missing, untouched, end},
      {" \n \r\n", Extraction::missing, untouched, end},
      {"\x1a" "5", Extraction::missing, untouched, end},
      {"5\x1a" "6", Extraction::ok, 5, end},
      // base from the prefix
      {"010", Extraction::ok, 8, end},
      {"0777", Extraction::ok, 511, end},
      {"00", Extraction::ok, 0, end},
      {"0000000000000000000001", Extraction::ok, 1, end},
      {"0x10", Extraction::ok, 16, end},
      {"0X1f", Extraction::ok, 31, end},
      {"0xaBcG", Extraction::ok, 0xabc, 'G'},
      {"-0x10", Extraction::ok, -16, end},
      {"08", Extraction::ok, 0, '8'},
      {"09", Extraction::ok, 0, '9'},
      {"0", Extraction::ok, 0, end},
      {"-0", Extraction::ok, 0, end},
      {"0 7", Extraction::ok, 0, ' '},
      {"078", Extraction::ok, 7, '8'},
      {"0x", Extraction::malformed, untouched, end},
      {"0xg", Extraction::malformed, untouched, 'g'},
      {"0x 1", Extraction::malformed, untouched, ' '},
      // range
      {"32767", Extraction::ok, 32767, end},
      {"-32768", Extraction::ok, -32768, end},
      {"0x7FFF", Extraction::ok, 32767, end},
      {"-0x8000", Extraction::ok, -32768, end},
      {"077777", Extraction::ok, 32767, end},
      {"32768", Extraction::out_of_range, untouched, end},
      {"-32769", Extraction::out_of_range, untouched, end},
      {"0x8000", Extraction::out_of_range, untouched, end},
      {"65536", Extraction::out_of_range, untouched, end},
      {"99999999999999999999999999999 7", Extraction::out_of_range, untouched, ' '},
      {"-99999999999999999999999999999", Extraction::out_of_range, untouched, end},
  };
  for (const Case& c : cases) {
    int fd = fd_holding(c.input);
    dos::TextInput in(fd);
    dos::Integer value = untouched;
    EXPECT_EQ(dos::extract_integer(in, value), c.result) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    // peek() consumes nothing but carriage returns and stops at Ctrl-Z, so this is the next byte
    // after translation.
    EXPECT_EQ(in.peek(), c.next) << c.input;
    ::close(fd);
  }
}

TEST(IntegerReader, FirstFailureStopsTheChain) {
  int fd = fd_holding("5 x 3 1");
  dos::TextInput in(fd);
  dos::IntegerReader cin(in);
  // The different starting values show which variables were written: only a changes, since the
  // failure at 'x' turns the later extractions into no-ops.
  dos::Integer a = 0, b = 7, c = 8, d = 9;
  cin >> a >> b >> c >> d;
  EXPECT_TRUE(cin.failed());
  EXPECT_EQ(cin.failure(), Extraction::malformed);
  EXPECT_EQ(cin.extracted(), 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 8);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(in.peek(), 'x');  // nothing more was read
  ::close(fd);
}

TEST(IntegerReader, NumbersMayFollowEachOtherDirectly) {
  int fd = fd_holding("07 08 1 1");
  dos::TextInput in(fd);
  dos::IntegerReader cin(in);
  dos::Integer a, b, c, d;
  // a takes "07"; b takes the 0 of "08" and stops before the 8; c starts right there and reads 8;
  // d reads the first 1, which leaves " 1" in the stream.
  cin >> a >> b >> c >> d;
  EXPECT_FALSE(cin.failed());
  EXPECT_EQ(cin.extracted(), 4);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 8);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(in.get(), ' ');
  EXPECT_EQ(in.get(), '1');
  ::close(fd);
}

}  // namespace
