/*
 * Writes small files into a scratch folder and compares, line for line, what the judge's readers
 * of program output make of them: the end of a file, its start, a single line, a report held in
 * memory, and a head printed with a prefix. The cases sit at the edges, such as an empty or absent
 * file, a last line without an end, one line over a limit and control bytes.
 */
#include "judge/shown_output.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "judge/scratch_test.h"

namespace fs = std::filesystem;

namespace {

class ShownOutputTest : public judge::ScratchTest {
 protected:
  // Each call truncates and rewrites the same path, so a text must be read before the next one is
  // written. Binary mode keeps CR LF ends as given.
  fs::path write(const std::string& text) {
    fs::path p = scratch / "err";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  static std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
};

using Lines = std::vector<std::string>;

TEST_F(ShownOutputTest, AnErrorsLastFiveLinesWithoutTheEmptyOnesAtItsEnd) {
  EXPECT_EQ(judge::error_tail(write(numbered(1, 8) + "\n\n")),
            (Lines{"line 4", "line 5", "line 6", "line 7", "line 8"}));
  EXPECT_EQ(judge::error_tail(write("only one, unended")), (Lines{"only one, unended"}));
  EXPECT_EQ(judge::error_tail(write("")), Lines{});
  EXPECT_EQ(judge::error_tail(scratch / "missing"), Lines{});
}

// Only the last 4 KiB are read: a line cut there is not shown.
TEST_F(ShownOutputTest, AnErrorsTailFromItsLastBytes) {
  // The file is 5006 bytes, so the last 4096 start at byte 910, inside the x's. The 4090 x's read
  // are part of a line and are dropped.
  std::string cut(5000, 'x');
  EXPECT_EQ(judge::error_tail(write(cut + "\nlast\n")), (Lines{"last"}));
}

// Each line cut at 200 bytes, a solution's bytes shown safely.
TEST_F(ShownOutputTest, EachLineCutAndShownSafely) {
  Lines tail = judge::error_tail(write(std::string(300, 'a') + "\n\x1b[2Jgone\r\n"));
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0], std::string(200, 'a'));
  EXPECT_EQ(tail[1], "\\x1B[2Jgone\\x0D");
  Lines first = judge::first_lines(write(std::string(300, 'b') + "\n\x07\n"));
  EXPECT_EQ(first, (Lines{std::string(200, 'b'), "\\x07"}));
}

TEST_F(ShownOutputTest, ACompilersFirstTenLines) {
  Lines first = judge::first_lines(write(numbered(1, 12)));
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front(), "line 1");
  EXPECT_EQ(first.back(), "line 10");
}

TEST_F(ShownOutputTest, AToolsFirstLine) {
  EXPECT_EQ(judge::first_line(write("the first\nthe second\n")), "the first");
  EXPECT_EQ(judge::first_line(scratch / "missing"), "");
}

TEST_F(ShownOutputTest, ACheckersReportLineByLine) {
  EXPECT_EQ(judge::report_lines("0\r\nwrong answer\n\x1b\n"),
            (Lines{"0", "wrong answer", "\\x1B"}));
  EXPECT_EQ(judge::report_lines(""), Lines{});
  EXPECT_EQ(judge::report_lines("unended"), Lines{"unended"});
}

// A test keeps its CR LF ends, an output shows its lines as the checker
// reads them; a last line without an end is marked, a longer file cut.
TEST_F(ShownOutputTest, AFilesHead) {
  fs::path p = write("1 2\r\n3");
  EXPECT_EQ(judge::file_head(p, "| ", true), "| 1 2\\x0D\n| 3  (no line end)\n");
  EXPECT_EQ(judge::file_head(p, "| ", false), "| 1 2\n| 3  (no line end)\n");
  EXPECT_EQ(judge::file_head(write(""), "| ", false), "| (empty)\n");
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "| line " + std::to_string(i) + "\n";
  // Eleven lines give ten and the "..." mark; exactly ten, below, give no mark.
  EXPECT_EQ(judge::file_head(write(numbered(1, 11)), "| ", false), ten + "| ...\n");
  EXPECT_EQ(judge::file_head(write(numbered(1, 10)), "| ", false), ten);
}

}  // namespace
