/*
 * Runs hand_in on real files and checks what it leaves behind. A test lays out originals beneath
 * its scratch folder, hands them in to the tree that the fixture made beside them, and then looks
 * at three results: the copies in the tree, the list of places and the error. Modes and links in
 * the tree are read without following links, so that a link left where a copy belongs cannot pass
 * for one. The refusals come last and share one tree.
 */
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
  // The base's SetUp goes first, since the scratch path is read right after it. The tree lies
  // within the same folder as the originals, so a test must not name an original "tree".
  void SetUp() override {
    ScratchTest::SetUp();
    top = scratch;
    tree = top / "tree";
    fs::create_directory(tree);
  }

  // Makes the folders on the way, then writes the text. The temporary stream closes at the end of
  // its statement, so the bytes are in the file before the path is returned. A file already there
  // is replaced, which TheCopyIsTakenOnce needs.
  fs::path file(const fs::path& relative, const std::string& text) {
    fs::path p = top / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }

  // Reads through the stream's buffer, so white space and zero bytes are kept. A file that cannot
  // be opened gives an empty string, not an error.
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
  // The target is read from the link's own folder, so this one leads to pkg/sub/data.
  fs::create_symlink("sub/data", top / "pkg" / "inner");
  fs::create_symlink("sub/missing", top / "pkg" / "nothing");  // beneath, to nothing yet
  std::vector<HandedIn> places;
  Error e = hand_in((top / "pkg").string() + "/", "/box/pkg", tree, places);
  ASSERT_FALSE(e) << e.message();
  fs::path copy = tree / "box" / "pkg";
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(copy)) {
    found.push_back(entry.path().lexically_relative(copy).string());
  }
  // A folder's entries come in no set order, so they are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"__main__.py", "inner", "nothing", "sub",
                                             "sub/data"}));
  EXPECT_EQ(contents(copy / "__main__.py"), "print(54)\n");
  EXPECT_EQ(contents(copy / "sub" / "data"), "ok\n");
  EXPECT_EQ(mode(copy / "sub" / "data"), static_cast<fs::perms>(0444));  // read-only
  // The link's text is compared, not what it leads to: a copied link keeps its relative target and
  // so works within the copy too.
  EXPECT_EQ(fs::read_symlink(copy / "inner"), "sub/data");
  EXPECT_EQ(fs::read_symlink(copy / "nothing"), "sub/missing");
}

TEST_F(HandedInTest, AProgramLinkedWithinItsFolderGivesItsTarget) {
  file("sol-v2.sh", "#!/bin/sh\n");
  // Others may do nothing with the original, yet the copy below is 0555: it is the owner's execute
  // bit that has to carry over, to everyone.
  chmod((top / "sol-v2.sh").c_str(), 0750);
  fs::create_symlink("sol-v2.sh", top / "sol.sh");
  std::vector<HandedIn> places;
  Error e = hand_in((top / "sol.sh").string(), "/box/sol.sh", tree, places);
  ASSERT_FALSE(e) << e.message();
  fs::path copy = tree / "box" / "sol.sh";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
  EXPECT_EQ(mode(copy), static_cast<fs::perms>(0555));  // runnable by a run's user
  EXPECT_EQ(contents(copy), "#!/bin/sh\n");
}

// A file's data is copied where it was, and its holes stay holes: the
// copy of a file that is mostly hole takes the room of its data only.
TEST_F(HandedInTest, AFileWithHolesIsCopiedByteForByteAsHolesAndData) {
  // 8 MiB. The data lies at 0, 8 and 24 MiB, and the file ends at 32 MiB, so there are holes
  // between data and one after the last of it.
  constexpr off_t hole = 8 << 20;
  fs::path original = top / "sparse";
  {
    std::ofstream f(original, std::ios::binary);
    f << "head";
    f.seekp(hole);
    f << "middle";
    f.seekp(3 * hole);
    f << "tail";
  }
  fs::resize_file(original, 4 * hole);  // and a hole to the end
  std::vector<HandedIn> places;
  Error e = hand_in(original.string(), "/abs/sparse", tree, places);
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(places.size(), 1u);
  // Not EXPECT_EQ, which would print both 32 MiB strings on a failure.
  EXPECT_TRUE(contents(places[0].copy) == contents(original));
  struct stat copied;
  ASSERT_EQ(stat(places[0].copy.c_str(), &copied), 0);
  EXPECT_EQ(copied.st_size, 4 * hole);
  // st_blocks counts units of 512 bytes. Three short pieces of data take a few file-system blocks,
  // far below 8 MiB, while filling even one hole would reach that bound.
  EXPECT_LT(copied.st_blocks * 512, hole);
}

// A copy is taken once: what the user changes afterwards, no run sees.
TEST_F(HandedInTest, TheCopyIsTakenOnce) {
  fs::path original = file("data", "first\n");
  std::vector<HandedIn> places;
  Error e = hand_in(original.string(), "/abs/data", tree, places);
  ASSERT_FALSE(e) << e.message();
  file("data", "second\n");
  // Handing in the same place again succeeds and changes nothing: still one entry, with the first
  // text.
  e = hand_in(original.string(), "/abs/data", tree, places);
  ASSERT_FALSE(e) << e.message();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(contents(places[0].copy), "first\n");
}

// The working folder's files as the run sees them; any other place one
// entry of the tree however deep its path, and each place once: none
// within another, whichever came first.
TEST_F(HandedInTest, APlaceElsewhereIsOneEntryOfTheTree) {
  file("deep/dir/f", "f\n");
  file("sub/prog", "prog\n");
  file("other", "other\n");
  file("third", "third\n");
  std::vector<HandedIn> places;
  for (const auto& [host, place] : std::vector<std::pair<std::string, std::string>>{
           {"other", "/y/other"},
           {"deep/dir/f", "/x/deep/dir/f"},
           {"deep/dir", "/x/deep/dir"},      // holds the place before
           {"third", "/z/third"},            // a number not taken by that place's copy
           {"deep/dir/f", "/x/deep/dir/f"},  // within a folder handed in: its copy has it
           {"sub/prog", "/box/sub/prog"},
           {"other", "/y/other"}}) {
    Error e = hand_in((top / host).string(), place, tree, places);
    ASSERT_FALSE(e) << place << ": " << e.message();
  }
  std::vector<std::pair<std::string, fs::path>> got;
  for (const HandedIn& h : places) got.emplace_back(h.place, h.copy.lexically_relative(tree));
  // The folder /x/deep/dir took number 2 and pushed out the file within it, number 1, leaving two
  // places listed. Numbering by the list's length would now give 2 again, so /z/third at 3 shows
  // that numbers are not reused.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, fs::path>>{{"/y/other", "0"},
                                                                 {"/x/deep/dir", "2"},
                                                                 {"/z/third", "3"},
                                                                 {"/box/sub/prog", "box/sub/prog"}}));
  std::vector<std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(tree)) {
    entries.push_back(e.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  // Entry 1 is still on disk though no place names it: dropping a place from the list does not
  // remove its copy.
  EXPECT_EQ(entries, (std::vector<std::string>{"0", "1", "2", "3", "box"}));
  EXPECT_EQ(contents(tree / "0"), "other\n");
  EXPECT_EQ(contents(tree / "2" / "f"), "f\n");
  EXPECT_EQ(contents(tree / "3"), "third\n");
  EXPECT_EQ(contents(tree / "box" / "sub" / "prog"), "prog\n");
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
  // The cases share the tree, so each after the first also meets whatever the refused one before
  // it left there. The checks are EXPECTs, so that a failed one still reaches the remove below and
  // the next case can make its own entry.
  for (const Case& c : cases) {
    fs::path odd = top / "data" / "odd";
    c.make(odd);
    std::vector<HandedIn> places;
    Error e = hand_in((top / "data").string(), "/box/data", tree, places);
    const std::string& why = e.message();
    EXPECT_TRUE(e) << c.label;
    EXPECT_NE(why.find(odd.string()), std::string::npos) << c.label << ": " << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.label << ": " << why;
    fs::remove(odd);
  }
  // Here the link is itself the file handed in, not something found while copying a folder.
  fs::create_symlink(outside, top / "data" / "prog");
  std::vector<HandedIn> places;
  Error e = hand_in((top / "data" / "prog").string(), "/box/prog", tree, places);
  EXPECT_TRUE(e);
  EXPECT_NE(e.message().find("a symbolic link out of"), std::string::npos) << e.message();
  // Looks at the entry itself: a plain exists would follow a link, and miss one that leads
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "box" / "prog")));
  EXPECT_TRUE(hand_in("/", "/", tree, places));
  EXPECT_TRUE(places.empty());
}

}  // namespace
}  // namespace judge
