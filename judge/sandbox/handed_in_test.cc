#include "judge/sandbox/handed_in.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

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
  }

  fs::path file(const fs::path& relative, const std::string& text) {
    fs::path p = top / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }

  static std::string contents(const HandedIn& h) {
    std::string text(64, '\0');
    ssize_t n = pread(h.file.get(), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
  }

  fs::path top;
};

TEST_F(HandedInTest, AFolderTreeWithItsLinksThatStayInside) {
  file("pkg/__main__.py", "print(54)\n");
  file("pkg/sub/data", "ok\n");
  fs::create_symlink("sub/data", top / "pkg" / "inner");
  fs::create_symlink("sub/missing", top / "pkg" / "nothing");  // beneath, to nothing yet
  std::vector<HandedIn> out;
  Error e = hand_in((top / "pkg").string() + "/", "/box/pkg", out);
  ASSERT_FALSE(e) << e.message();
  std::map<std::string, const HandedIn*> by_path;
  for (const HandedIn& h : out) by_path[h.inside] = &h;
  ASSERT_EQ(by_path.size(), 6u);
  EXPECT_EQ(by_path["/box/pkg"]->kind, HandedIn::Kind::folder);
  EXPECT_EQ(by_path["/box/pkg/sub"]->kind, HandedIn::Kind::folder);
  EXPECT_EQ(contents(*by_path["/box/pkg/__main__.py"]), "print(54)\n");
  EXPECT_EQ(contents(*by_path["/box/pkg/sub/data"]), "ok\n");
  EXPECT_EQ(by_path["/box/pkg/inner"]->kind, HandedIn::Kind::link);
  EXPECT_EQ(by_path["/box/pkg/inner"]->target, "sub/data");
  EXPECT_EQ(by_path["/box/pkg/nothing"]->target, "sub/missing");
}

TEST_F(HandedInTest, AProgramLinkedWithinItsFolderGivesItsTarget) {
  file("sol-v2.sh", "#!/bin/sh\n");
  chmod((top / "sol-v2.sh").c_str(), 0750);
  fs::create_symlink("sol-v2.sh", top / "sol.sh");
  std::vector<HandedIn> out;
  Error e = hand_in((top / "sol.sh").string(), "/box/sol.sh", out);
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, HandedIn::Kind::file);
  EXPECT_EQ(out[0].mode, 0750u);
  EXPECT_EQ(contents(out[0]), "#!/bin/sh\n");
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
    std::vector<HandedIn> out;
    Error e = hand_in((top / "data").string(), "/box/data", out);
    const std::string& why = e.message();
    EXPECT_TRUE(e) << c.label;
    EXPECT_NE(why.find(odd.string()), std::string::npos) << c.label << ": " << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
    fs::remove(odd);
  }
  fs::create_symlink(outside, top / "data" / "prog");
  std::vector<HandedIn> out;
  Error e = hand_in((top / "data" / "prog").string(), "/box/prog", out);
  EXPECT_TRUE(e);
  EXPECT_NE(e.message().find("a symbolic link out of"), std::string::npos) << e.message();
  EXPECT_TRUE(hand_in("/", "/", out));
}

}  // namespace
}  // namespace judge
