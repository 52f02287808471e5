// A run's cgroup on a real cgroup v2 kernel, also as kernels without
// cgroup.kill (before 5.14) or memory.peak (before 5.19) have it. Runs as
// root where judge can have v2 cgroups: in the v2 guest (tests/v2_guest.py).
#include "judge/run/cgroup.h"

#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "judge/run/descriptors.h"
#include "judge/run/spawn.h"

namespace judge {
namespace {

std::string beside_this_test(const std::string& name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// Starts `argv` in the run's cgroup, on /dev/null.
Spawned start_in(const RunCgroup& run, std::vector<std::string> argv) {
  static int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  SpawnPlan plan;
  plan.argv = args.data();
  plan.in = plan.out = plan.err = null;
  plan.join = run.join().data();
  plan.join_count = static_cast<int>(run.join().size());
  return spawn(plan);
}

// The one run's cgroup in judge's (run.N: N counts every run of the process).
std::string run_folder(const Cgroups& cgroups) {
  const std::string& judges = cgroups.folders()[0];
  std::string found;
  DIR* d = opendir(judges.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (std::string(e->d_name).rfind("run.", 0) == 0) found = judges + "/" + e->d_name;
  }
  if (d) closedir(d);
  return found;
}

void pause_for(double seconds) {
  auto whole = static_cast<time_t>(seconds);
  timespec t{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
  nanosleep(&t, nullptr);
}

struct Kernel {
  const char* name;
  Cgroups::V2Files files;
};

void PrintTo(const Kernel& k, std::ostream* out) { *out << k.name; }

class OnKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    Error why = cgroups_.open({"judge"});
    ASSERT_FALSE(why) << why.message();
    ASSERT_EQ(cgroups_.version(), Cgroups::Version::v2);
    cgroups_.use_at_most(GetParam().files);
  }
  Cgroups cgroups_;
};

TEST_P(OnKernel, AForkStormEndsWithNothingLeftRunning) {
  RunCgroup run;
  Limits limits;
  limits.processes = 200;
  limits.memory_bytes = 256 * mib;
  ASSERT_FALSE(run.make(cgroups_, limits));
  // Each process forks and goes on, so that some fork while the cgroup is
  // being killed.
  Spawned s = start_in(run, {"/bin/sh", "-c", "f() { f & f; }; f"});
  ASSERT_GT(s.pid, 0);
  pause_for(0.5);
  std::vector<pid_t> killed = run.kill_all();
  EXPECT_GT(killed.size(), 10u);
  std::string folder = run_folder(cgroups_);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(small_file(folder + "/cgroup.procs"), "");
  waitpid(s.pid, nullptr, 0);
  close(s.pidfd);
  int alive = 0;
  for (pid_t p : killed) alive += kill(p, 0) == 0 && waitpid(p, nullptr, WNOHANG) == 0;
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(run.remove());
}

TEST_P(OnKernel, ATreeOverTheMemoryLimitIsSeenAndItsPeakShown) {
  RunCgroup run;
  Limits limits;
  limits.processes = 16;
  limits.memory_bytes = 24 * mib;
  ASSERT_FALSE(run.make(cgroups_, limits));
  // No swap to hide memory in, where the kernel accounts for swap (the
  // guest has no swap device to try it with).
  if (GetParam().files.swap) {
    EXPECT_EQ(small_file(run_folder(cgroups_) + "/memory.swap.max"), "0\n");
  }
  // Three processes of 10 MiB: none alone is at the limit.
  Spawned s = start_in(run, {beside_this_test("misbehave"), "3", "wait", "hog", "10", "0.5"});
  ASSERT_GT(s.pid, 0);
  int status = 0;
  rusage used{};
  wait4(s.pid, &status, 0, &used);
  close(s.pidfd);
  EXPECT_TRUE(run.memory_exceeded());
  std::uint64_t largest = static_cast<std::uint64_t>(used.ru_maxrss) * 1024;
  std::uint64_t peak = run.peak_bytes(largest);
  if (GetParam().files.peak) {
    EXPECT_GE(peak, 20 * mib);
    EXPECT_LE(peak, 24 * mib);
  } else {
    EXPECT_EQ(peak, largest);
    EXPECT_GE(peak, 10 * mib);
    EXPECT_LT(peak, 20 * mib);
  }
  EXPECT_FALSE(run.remove());
}

const Kernel kernels[] = {
    {"ThisOne", {true, true, true}},
    {"WithoutCgroupKill", {false, true, true}},
    {"WithoutMemoryPeak", {true, false, true}},
};

INSTANTIATE_TEST_SUITE_P(Kernels, OnKernel, testing::ValuesIn(kernels),
                         [](const testing::TestParamInfo<Kernel>& k) { return k.param.name; });

TEST(KernelFiles, FoundOnThisKernel) {
  Cgroups cgroups;
  Error why = cgroups.open({"judge"});
  ASSERT_FALSE(why) << why.message();
  // Linux 6.1 has them all; swap is accounted where the kernel was built so.
  EXPECT_TRUE(cgroups.v2_files().kill);
  EXPECT_TRUE(cgroups.v2_files().peak);
  EXPECT_TRUE(cgroups.v2_files().swap);
}

}  // namespace
}  // namespace judge
