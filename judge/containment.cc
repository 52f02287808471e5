#include "judge/containment.h"

#include "judge/sandbox/handed_in.h"

namespace fs = std::filesystem;

namespace judge {

Error Containment::request(const std::vector<std::string>& command, const fs::path& tree,
                           const std::vector<HandedIn>& places, const Box& box,
                           const Limits& limits, RunRequest& r) const {
  r = RunRequest{};
  r.contestant = true;
  r.limits = limits;
  if (sandbox) {
    SandboxedCommand c;
    if (Error e = sandbox->command(command, places, box, limits, c)) return e;
    r.argv = c.argv;
    r.passed_files = c.files;
    r.launcher = true;
    r.sandboxed = true;
    return {};
  }
  // Unsandboxed, the working folder holds links to what the tree holds
  // beneath its working folder; a word that names a file above it names
  // the host's, from wherever the run is.
  for (std::size_t i = 0; i < command.size(); ++i) {
    fs::path word = command[i];
    bool names_a_file = (i > 0 || command[i].find('/') != std::string::npos);
    std::error_code ec;
    if (names_a_file && word.is_relative() && fs::exists(fs::symlink_status(word, ec)) &&
        *word.lexically_normal().begin() == "..") {
      word = fs::absolute(word, ec).lexically_normal();
    }
    r.argv.push_back(word.string());
  }
  if (!box.program.empty()) {
    r.argv.insert(r.argv.begin(), {launcher, "--program", box.program});
    r.launcher = true;
    r.judges_program = true;
  }
  std::error_code ec;
  fs::path own = in_tree(tree, working_folder);
  if (!tree.empty() && fs::is_directory(own, ec)) r.own_files = own.string();
  r.filter = filter->program();
  r.own_ipc = true;
  return {};
}

}  // namespace judge
