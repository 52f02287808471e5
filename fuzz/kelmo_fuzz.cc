// kelmo's whole read-and-compute path from arbitrary standard input. Either
// it answers (status 0, one line: a decimal Integer and CR LF, nothing on
// the error stream) or it refuses (status 1, nothing written, one message
// line).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/text_input.h"
#include "dos/text_output.h"
#include "fuzz/memory_file.h"
#include "kelmo/solve.h"
#include "facts/contract.h"

namespace {

bool is_answer_line(const std::string& s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  std::size_t n = i - digits;
  std::size_t most_digits = std::to_string(facts::integer_max).size();
  if (n == 0 || n > most_digits || (n > 1 && s[digits] == '0') || s.substr(i) != "\r\n") {
    return false;
  }
  if (s == "-0\r\n") return false;
  long v = std::strtol(s.c_str(), nullptr, 10);
  return v >= facts::integer_min && v <= facts::integer_max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile in_file, out_file, err_file;
  int status;
  {
    dos::TextInput in(in_file.holding(data, size));
    dos::TextOutput out(out_file.empty());
    dos::TextOutput err(err_file.empty(), dos::LineEnds::lf);
    status = kelmo::solve(in, out, err);
  }
  std::string out = out_file.contents(), err = err_file.contents();
  if (status == kelmo::exit_answered) {
    if (!is_answer_line(out) || !err.empty()) std::abort();
  } else {
    bool one_line = err.size() > 7 && err.compare(0, 7, "kelmo: ") == 0 &&
                    err.find('\n') == err.size() - 1;
    if (status != kelmo::exit_bad_input || !out.empty() || !one_line) std::abort();
  }
  return 0;
}
