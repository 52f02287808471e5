// How judge contains a contestant's program at every step that reads or
// runs it (a compile, a syntax check, a run on a test): in the sandbox
// where there is one (judge/sandbox/sandbox.h); without it, in a working
// folder of its own (judge/run/working_folder.h) under the system-call
// filter. Either way as the user of its job slot (judge/run/run_users.h),
// with its own files as judge's copies of them (judge/sandbox/handed_in.h)
// and nothing of the jury's.
#ifndef JUDGE_CONTAINMENT_H
#define JUDGE_CONTAINMENT_H

#include <filesystem>
#include <string>
#include <vector>

#include "judge/run/error.h"
#include "judge/run/run.h"
#include "judge/sandbox/sandbox.h"
#include "judge/sandbox/syscall_filter.h"

namespace judge {

struct Containment {
  const Sandbox* sandbox = nullptr;  // none: unsandboxed
  const SyscallFilter* filter = nullptr;
  std::string launcher;  // judge-launch, which takes a compile's program out
  // A solution's runs share a kept box in each job slot (judge/run/kept_box.h).
  bool keep_boxes = false;

  // A run of `command` in `box`, held to `limits`, with the files handed
  // in to `tree` at their `places`; its streams are the caller's to set.
  // Refused as the sandbox refuses one.
  Error request(const std::vector<std::string>& command, const std::filesystem::path& tree,
                const std::vector<HandedIn>& places, const Box& box, const Limits& limits,
                RunRequest& out) const;
};

}  // namespace judge

#endif
