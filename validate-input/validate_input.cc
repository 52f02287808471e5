// validate-input: checks one test input of the tile-count task against the
// task's limits, so that the reference solution and a correct contestant
// read every test the same way.
//
//   validate-input [ARG...] < TEST.in
//   validate-input --help | --version
//
// Contest systems run it with arguments of their own (Kattis passes its
// validator flags): every argument is ignored, except --help or --version
// as the first one.
//
// Exit status validator_valid (42) when the input is valid,
// validator_invalid (43) when it is not, with a message on standard error
// naming the rule and where it is broken.
//
// A valid input is exactly four integers a b c d in plain decimal: digits
// only, no sign, no leading zero. They are separated by white space (spaces,
// tabs, line ends as LF or CR LF), and white space may stand before and
// after them. Each lies in number_least..integer_max, and so does the tile
// count, 2*ceil(a/d)*ceil(c/d) + 2*ceil(b/d)*ceil(c/d). The names and
// numbers are the task's contract (facts/contract.h).
//
// A contest system builds it from one source file: the package export
// writes this file with the contract's header inlined.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "facts/contract.h"

// The project's version, which the build gives; a contest system that
// builds this file alone gets none.
#ifndef TASK_VERSION
#define TASK_VERSION "(built outside the project)"
#endif

namespace {

std::string usage() {
  return "usage: validate-input [ARG...] < TEST.in\n"
         "Checks one test input of the tile-count task: exit status " +
         std::to_string(facts::validator_valid) + " when it is valid,\n" +
         std::to_string(facts::validator_invalid) +
         " when not, with the broken rule named on standard error. Arguments are\n"
         "ignored (contest systems pass their own), except --help or --version first.\n"
         "See validate-input(1).\n";
}

constexpr int exit_valid = facts::validator_valid;
constexpr int exit_invalid = facts::validator_invalid;
constexpr long side_max = facts::integer_max;
constexpr long count_max = facts::integer_max;
constexpr int numbers_given = static_cast<int>(std::size(facts::number_names));

constexpr int whole_input = 0;

int refuse(int line, const std::string& what) {
  if (line == whole_input) {
    std::fprintf(stderr, "validate-input: %s\n", what.c_str());
  } else {
    std::fprintf(stderr, "validate-input: line %d: %s\n", line, what.c_str());
  }
  return exit_invalid;
}

// A token as the message shows it: printable ASCII as it is, other bytes as
// \xHH, and a long one cut.
std::string shown(const std::string& token) {
  std::string s = "\"";
  for (std::size_t i = 0; i < token.size() && i < 24; ++i) {
    unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c <= 0x7e && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return s + (token.size() > 24 ? "...\"" : "\"");
}

bool all_digits(const std::string& token) {
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

long ceil_div(long x, long d) { return (x + d - 1) / d; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    return std::fputs(usage().c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    return std::printf("validate-input (kelmo-task) %s\n", TASK_VERSION) > 0 &&
                   std::fflush(stdout) == 0
               ? 0
               : 2;
  }
  long numbers[numbers_given] = {};
  int count = 0;
  int line = 1;

  for (int c = std::getchar(); c != EOF;) {
    if (c == ' ' || c == '\t') {
      c = std::getchar();
      continue;
    }
    if (c == '\n') {
      ++line;
      c = std::getchar();
      continue;
    }
    if (c == '\r') {
      c = std::getchar();
      if (c != '\n') return refuse(line, "a carriage return that does not end a line (CR LF)");
      continue;
    }

    std::string token;
    for (; c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r'; c = std::getchar()) {
      token += static_cast<char>(c);
    }
    if (count == numbers_given) {
      return refuse(line, "more than four numbers: " + shown(token) + " after d");
    }
    std::string number = std::string("the ") + facts::number_names[count] + " " + shown(token);
    if (!all_digits(token)) {
      return refuse(line, number + " is not plain decimal: digits only, no sign");
    }
    if (token.size() > 1 && token[0] == '0') return refuse(line, number + " has a leading zero");
    long low = facts::number_least[count];
    // More digits than the greatest number has is too large, however many.
    long v = token.size() > std::to_string(side_max).size() ? side_max + 1 : std::stol(token);
    if (v < low || v > side_max) {
      return refuse(line, number + " is outside " + std::to_string(low) + ".." +
                              std::to_string(side_max));
    }
    numbers[count++] = v;
  }

  // A read that failed (standard input a folder, an I/O error) is not the
  // input's end: say so rather than call a number missing.
  if (std::ferror(stdin)) {
    return refuse(whole_input, std::string("cannot read the input: ") + std::strerror(errno));
  }
  if (count < numbers_given) {
    return refuse(whole_input,
                  std::string("the ") + facts::number_names[count] + " is missing: the input ends");
  }

  long a = numbers[0], b = numbers[1], c = numbers[2], d = numbers[3];
  long tiles = 2 * ceil_div(a, d) * ceil_div(c, d) + 2 * ceil_div(b, d) * ceil_div(c, d);
  if (tiles > count_max) {
    return refuse(whole_input, "the tile count " + std::to_string(tiles) + " is over " +
                                   std::to_string(count_max));
  }
  return exit_valid;
}
