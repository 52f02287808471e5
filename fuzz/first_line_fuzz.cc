// The checker's first-line read and comparison from two arbitrary file
// contents, held against a plain model of the rule: CRs dropped, the data
// cut at the first Ctrl-Z, the line cut at its LF, at 109 bytes and at its
// first NUL.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checker/first_line.h"
#include "dos/text_input.h"
#include "fuzz/memory_file.h"

namespace {

std::string raw_first_line(const std::string& file) { return file.substr(0, file.find('\n')); }

std::string model(const std::string& file) {
  std::string text;
  for (char c : file) {
    if (c == '\x1a' || c == '\n' || text.size() == 109) break;
    if (c != '\r') text += c;
  }
  return text.substr(0, text.find('\0'));
}

std::string read_through_stream(fuzz::MemoryFile& f, const std::string& file) {
  char line[checker::line_size];
  std::memset(line, 0xAA, sizeof line);
  dos::TextInput in(f.holding(file));
  checker::read_first_line(in, line);
  // Never more than 109 bytes, always terminated within the buffer.
  if (!std::memchr(line, '\0', sizeof line) || std::strlen(line) > 109) std::abort();
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile f;
  // Two bytes give the length of the first file; the rest is the second.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = size < 2 ? 0 : (data[0] | std::size_t{data[1]} << 8);
  std::string rest = bytes.substr(size < 2 ? size : 2);
  std::string a = rest.substr(0, split), b = rest.substr(std::min(split, rest.size()));

  std::string la = read_through_stream(f, a), lb = read_through_stream(f, b);
  if (la != model(a) || lb != model(b)) std::abort();
  if (!checker::same_line(la.c_str(), read_through_stream(f, a).c_str())) std::abort();

  // Equal to its own line with the CRs taken out and an LF put at the end.
  std::string plain;
  for (char c : raw_first_line(a)) {
    if (c != '\r') plain += c;
  }
  if (!checker::same_line(la.c_str(), read_through_stream(f, plain + "\n").c_str())) std::abort();

  if (checker::same_line(la.c_str(), lb.c_str()) != (model(a) == model(b))) std::abort();
  return 0;
}
