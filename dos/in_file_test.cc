/*
 * Checks that dos::InFile opens existing files, refuses what it cannot read, leaves files as they
 * were and reads each stream from its own position. The fixture makes a directory before a test
 * and removes it with its contents afterwards, and the tests put their files there byte for byte.
 * The process id in the directory's name keeps test processes that run at the same time apart.
 */
#include "dos/in_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class InFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("in_file_test." + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // The temporary stream is destroyed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(InFileTest, OpensAnExistingFileForReading) {
  std::string path = file("out", "54\r\n");
  dos::InFile f(path.c_str());
  ASSERT_FALSE(f.failed());
  char line[110];
  f.getline(line, sizeof line);
  EXPECT_STREQ(line, "54");
  f.close();
  // close() leaves fd() at -1, as a failed open does; closed_ is what tells the two apart.
  EXPECT_FALSE(f.failed());
}

TEST_F(InFileTest, FailsOnWhatIsNotAReadableFile) {
  std::string missing = (dir_ / "missing").string();
  std::string dir = dir_.string();
  for (const std::string& name : {missing, dir, std::string()}) {
    dos::InFile f(name.c_str());
    EXPECT_TRUE(f.failed()) << name;
  }
  EXPECT_FALSE(fs::exists(missing));  // never created
}

// Root reads any file, so as root the file is opened by a child that has
// become the unprivileged user nobody; the file's folder is open to it, so
// only the file's own mode stands in the way.
TEST_F(InFileTest, FailsWithoutReadAccess) {
  std::string path = file("locked", "42\n");
  ::chmod(dir_.c_str(), 0755);
  ::chmod(path.c_str(), 0);
  if (::geteuid() != 0) {
    dos::InFile f(path.c_str());
    EXPECT_TRUE(f.failed());
    return;
  }
  constexpr unsigned nobody = 65534;
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. Status 2 keeps
    // a failed switch apart from 1, a file that opened.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    dos::InFile f(path.c_str());
    ::_exit(f.failed() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(InFileTest, NeverChangesTheFile) {
  std::string path = file("answer", "42\n");
  { dos::InFile f(path.c_str()); }
  EXPECT_EQ(fs::file_size(path), 3u);
}

TEST_F(InFileTest, EachStreamReadsTheFileFromItsStart) {
  std::string path = file("same", "first\nsecond\n");
  dos::InFile a(path.c_str());
  dos::InFile b(path.c_str());
  char la[110], lb[110];
  a.getline(la, sizeof la);
  // This moves only a on to "second"; b has its own descriptor and buffer.
  a.getline(la, sizeof la);
  b.getline(lb, sizeof lb);
  EXPECT_STREQ(la, "second");
  EXPECT_STREQ(lb, "first");
}

}  // namespace
