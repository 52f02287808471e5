#include "judge/sandbox/handed_in.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "judge/scratch_test.h"

namespace fs = std::filesystem;

namespace judge {
namespace {

class HandedInTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    top = scratch;
    tree = top / "tree";
    fs::create_directory(tree);
  }

  fs::path file(const fs::path& relative, const std::string& text) {
    fs::path p = top / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }

  static std::string contents(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  static fs::perms mode(const fs::path& p) { return fs::symlink_status(p).permissions(); }

  fs::path top, tree;
};

TEST_F(HandedInTest, AFolderTreeWithItsLinksThatStayInside) {
  file("pkg/__main__.py", "print(54)\n");
  file("pkg/sub/data", "ok\n");
  fs::create_symlink("sub/data", top / "pkg" / "inner");
  fs::create_symlink("sub/missing", top / "pkg" / "nothing");  // beneath, to nothing yet
  Error e = hand_in((top / "pkg").string() + "/", "/box/pkg", tree);
  ASSERT_FALSE(e) << e.message();
  fs::path copy = tree / "box" / "pkg";
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy)) {
    found.push_back(entry.path().lexically_relative(copy).string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"__main__.py", "inner", "nothing", "sub",
                                             "sub/data"}));
  EXPECT_EQ(contents(copy / "__main__.py"), "print(54)\n");
  EXPECT_EQ(contents(copy / "sub" / "data"), "ok\n");
  EXPECT_EQ(mode(copy / "sub" / "data"), static_cast<fs::perms>(0444));  // read-only
  EXPECT_EQ(fs::read_symlink(copy / "inner"), "sub/data");
  EXPECT_EQ(fs::read_symlink(copy / "nothing"), "sub/missing");
}

TEST_F(HandedInTest, AProgramLinkedWithinItsFolderGivesItsTarget) {
  file("sol-v2.sh", "#!/bin/sh\n");
  chmod((top / "sol-v2.sh").c_str(), 0750);
  fs::create_symlink("sol-v2.sh", top / "sol.sh");
  Error e = hand_in((top / "sol.sh").string(), "/box/sol.sh", tree);
  ASSERT_FALSE(e) << e.message();
  fs::path copy = tree / "box" / "sol.sh";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
  EXPECT_EQ(mode(copy), static_cast<fs::perms>(0555));  // runnable by a run's user
  EXPECT_EQ(contents(copy), "#!/bin/sh\n");
}

// A copy is taken once: what the user changes afterwards, no run sees.
TEST_F(HandedInTest, TheCopyIsTakenOnce) {
  fs::path original = file("data", "first\n");
  Error e = hand_in(original.string(), "/abs/data", tree);
  ASSERT_FALSE(e) << e.message();
  file("data", "second\n");
  e = hand_in(original.string(), "/abs/data", tree);
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(contents(tree / "abs" / "data"), "first\n");
}

// Each refused with the file's name and the reason, and none blocks (a
// FIFO opened for reading would wait for a writer).
TEST_F(HandedInTest, RefusedWithTheNameAndTheReason) {
  fs::path outside = file("outside", "secret\n");
  file("data/x", "ok\n");
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"absolute link out", [&](const fs::path& p) { fs::create_symlink(outside, p); },
       "a symbolic link out of"},
      {"relative link out", [](const fs::path& p) { fs::create_symlink("../outside", p); },
       "a symbolic link out of"},
      {"link to a folder out", [](const fs::path& p) { fs::create_symlink("/etc", p); },
       "a symbolic link out of"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "not a regular file, folder or symbolic link"},
  };
  for (const Case& c : cases) {
    fs::path odd = top / "data" / "odd";
    c.make(odd);
    Error e = hand_in((top / "data").string(), "/box/data", tree);
    const std::string& why = e.message();
    EXPECT_TRUE(e) << c.label;
    EXPECT_NE(why.find(odd.string()), std::string::npos) << c.label << ": " << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
    fs::remove(odd);
  }
  fs::create_symlink(outside, top / "data" / "prog");
  Error e = hand_in((top / "data" / "prog").string(), "/box/prog", tree);
  EXPECT_TRUE(e);
  EXPECT_NE(e.message().find("a symbolic link out of"), std::string::npos) << e.message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "box" / "prog")));
  EXPECT_TRUE(hand_in("/", "/", tree));
}

}  // namespace
}  // namespace judge
