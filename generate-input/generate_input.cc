// generate-input: writes one random valid test input of the tile-count
// task, the same bytes for the same seed on every machine, for stress runs
// (judge --stress) and for a jury that wants more tests.
//
//   generate-input [--group NAME] [--layout NAME] SEED
//   generate-input --groups | --help | --version
//
// A seed picks a group of the test plan (the kinds of box the bundled tests
// are chosen from: exact and partial tiles, a tile larger than the box, zero
// sides, counts next to the largest, the largest sides, ...) and a layout
// (one line, a number per line, CR LF line ends, runs of tabs and spaces,
// no final line end); --group and --layout fix either. Every input it
// writes is one that validate-input accepts: four plain decimal numbers,
// each in number_least..integer_max, and so is the tile count (the task's
// contract, facts/contract.h).
//
// The file includes nothing of the project's but the contract, as
// validate-input does: a contest system that runs generators builds it
// from this one source with the contract's header inlined
// (scripts/flat_sources.py, self_contained).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "facts/contract.h"

#ifndef TASK_VERSION
#define TASK_VERSION "(built outside the project)"
#endif

namespace {

const char usage[] =
    "usage: generate-input [--group NAME] [--layout NAME] SEED\n"
    "       generate-input --groups | --help | --version\n"
    "Writes one random valid test input of the tile-count task to standard output,\n"
    "the same for the same SEED (0..18446744073709551615). The seed picks a group of\n"
    "the test plan and a layout; --group and --layout fix them; --groups lists both.\n"
    "See generate-input(1).\n";

constexpr int exit_usage = 2;
constexpr long side_max = facts::integer_max;   // a, b, c, d
constexpr long count_max = facts::integer_max;  // the tile count

// The random source: the standard fixes mt19937_64's sequence for a seed,
// but not what its distributions make of it, so the ranges are drawn here.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // A whole number in lo..hi, every one equally likely (lo <= hi).
  long between(long lo, long hi) {
    std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    // The largest multiple of span that fits: draws above it are redrawn,
    // so that no remainder is favoured.
    std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t x;
    do {
      x = engine_();
    } while (x >= limit);
    return lo + static_cast<long>(x % span);
  }
  bool chance(long percent) { return between(1, 100) <= percent; }
  // Small values as often as large ones: a bit length first, then a number
  // of that length, at most hi.
  long spread(long lo, long hi) {
    int bits = 0;
    while ((hi >> bits) > 0) ++bits;
    long top = (1L << between(0, bits)) - 1;
    return between(lo, std::max(lo, std::min(hi, top)));
  }

 private:
  std::mt19937_64 engine_;
};

long tiles_along(long side, long d) { return (side + d - 1) / d; }

long tile_count(long a, long b, long c, long d) {
  return 2 * tiles_along(a, d) * tiles_along(c, d) + 2 * tiles_along(b, d) * tiles_along(c, d);
}

struct Box {
  long a = 0, b = 0, c = 0, d = 1;
  bool valid() const {
    const long numbers[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
      if (numbers[i] < facts::number_least[i] || numbers[i] > side_max) return false;
    }
    return tile_count(a, b, c, d) <= count_max;
  }
};

// A side of `tiles` tiles of side d: a whole number of them, or with the
// last one partly used (then d >= 2 and tiles >= 1).
long side_of(Random& r, long tiles, long d, bool partial) {
  if (!partial || tiles == 0 || d < 2) return tiles * d;
  return (tiles - 1) * d + r.between(1, d - 1);
}

// Tiles along a side when tiles are d wide: least..32767/d, small ones often.
long some_tiles(Random& r, long d, long least) {
  return r.spread(least, std::max(least, side_max / d));
}

// One kind of box of the test plan. Each one draws a candidate; one that
// breaks a rule of the input is drawn again (from the same sequence, so
// the seed still decides everything).
struct Group {
  const char* name;
  const char* what;
  Box (*draw)(Random&);
};

const Group groups[] = {
    {"small", "small sides and tiles, as in the worked example",
     [](Random& r) {
       return Box{r.between(0, 20), r.between(0, 20), r.between(0, 20), r.between(1, 6)};
     }},
    {"exact", "every side a whole number of tiles",
     [](Random& r) {
       long d = r.spread(1, side_max);
       return Box{some_tiles(r, d, 1) * d, some_tiles(r, d, 1) * d, some_tiles(r, d, 1) * d, d};
     }},
    {"partial", "every side ends in a partly used tile",
     [](Random& r) {
       long d = r.spread(2, side_max);
       return Box{side_of(r, some_tiles(r, d, 1), d, true), side_of(r, some_tiles(r, d, 1), d, true),
                  side_of(r, some_tiles(r, d, 1), d, true), d};
     }},
    {"partial-one", "one side (length, width or height) ends in a partly used tile",
     [](Random& r) {
       long d = r.spread(2, side_max);
       long which = r.between(0, 2);
       long sides[3];
       for (long i = 0; i < 3; ++i) sides[i] = side_of(r, some_tiles(r, d, 1), d, i == which);
       return Box{sides[0], sides[1], sides[2], d};
     }},
    {"tile-larger", "a tile larger than every side of the box",
     [](Random& r) {
       long d = r.spread(2, side_max);
       return Box{r.between(0, d - 1), r.between(0, d - 1), r.between(1, d - 1), d};
     }},
    {"tile-equal", "a tile as large as the box's largest side",
     [](Random& r) {
       long d = r.spread(1, side_max);
       long sides[3] = {r.between(0, d), r.between(0, d), r.between(0, d)};
       sides[r.between(0, 2)] = d;
       return Box{sides[0], sides[1], sides[2], d};
     }},
    {"zero", "one, two or all three sides zero",
     [](Random& r) {
       long d = r.spread(1, side_max);
       long zero = r.between(1, 7);  // which of a, b, c: bits 1, 2, 4
       auto side = [&](long bit) {
         if (zero & bit) return 0L;
         long tiles = some_tiles(r, d, 1);
         return side_of(r, tiles, d, r.chance(50));
       };
       long a = side(1), b = side(2), c = side(4);
       return Box{a, b, c, d};
     }},
    {"thin", "a thin or flat box: one or two sides of a few tiles, the others long",
     [](Random& r) {
       long d = r.spread(1, 64);
       long sides[3];
       for (long& s : sides) s = r.spread(1, side_max);
       long few = r.between(1, 3) * d;
       if (r.chance(50)) few -= r.between(0, d - 1);
       sides[r.between(0, 2)] = few;
       if (r.chance(50)) sides[r.between(0, 2)] = r.between(1, 3);
       return Box{sides[0], sides[1], sides[2], d};
     }},
    {"cube", "a cube: a, b and c equal",
     [](Random& r) {
       long d = r.spread(1, side_max);
       long tiles = r.between(0, 90);  // 4 * 90 * 90 tiles at most
       long s = side_of(r, tiles, d, r.chance(50));
       return Box{s, s, s, d};
     }},
    {"count-edge", "a tile count at or next to the largest, 32766 (counts are even)",
     [](Random& r) {
       // 2 * (A + B) * C tiles: C first, then A + B as close to the edge
       // as C allows, which is the edge exactly when C divides
       // 16383 = 3 * 43 * 127.
       const long divisors[] = {1, 3, 43, 127, 129, 381, 5461, 16383};
       long c_tiles = r.chance(30) ? divisors[r.between(0, 7)] : r.spread(1, 128);
       long sum = (count_max / 2) / c_tiles;
       if (c_tiles <= 128 && r.chance(25)) sum -= 1;  // a little below the edge
       long a_tiles = r.chance(20) ? 0 : r.between(0, sum);
       long most = std::max({a_tiles, sum - a_tiles, c_tiles});
       long d = r.between(1, std::max(1L, side_max / most));
       bool partial = r.chance(50);
       return Box{side_of(r, a_tiles, d, partial), side_of(r, sum - a_tiles, d, partial),
                  side_of(r, c_tiles, d, partial), d};
     }},
    {"largest", "sides at or next to 32767, so large tiles",
     [](Random& r) {
       auto near_top = [&] { return r.chance(50) ? side_max : side_max - r.spread(0, 255); };
       long d = r.chance(25) ? side_max : r.between(363, side_max);
       return Box{near_top(), near_top(), near_top(), d};
     }},
    {"random", "any valid box",
     [](Random& r) {
       return Box{r.spread(0, side_max), r.spread(0, side_max), r.spread(0, side_max),
                  r.spread(1, side_max)};
     }},
};

// How the four numbers are written: which white space stands before,
// between and after them.
struct Layout {
  const char* name;
  const char* what;
};

const Layout layouts[] = {
    {"line", "one line, single spaces, LF"},
    {"lines", "each number on a line of its own"},
    {"crlf", "CR LF line ends, as a DOS editor writes them"},
    {"spaces", "runs of spaces and tabs, before, between and after the numbers"},
    {"no-end", "one line without a final line end"},
    {"mixed", "any white space the input allows, anywhere it may stand"},
};
constexpr std::size_t layout_count = sizeof layouts / sizeof layouts[0];

std::string blanks(Random& r, long least) {
  std::string s;
  for (long n = r.between(least, 4); n > 0; --n) s += r.chance(50) ? ' ' : '\t';
  return s;
}

std::string written(Random& r, const Box& box, const char* layout) {
  const std::string n[4] = {std::to_string(box.a), std::to_string(box.b), std::to_string(box.c),
                            std::to_string(box.d)};
  std::string name = layout;
  // What stands before the first number, between two (at least one
  // character), and after the last; drawn one at a time, in order, so that
  // the seed decides the bytes whatever the compiler.
  std::string before, after, between[3] = {" ", " ", " "};
  if (name == "line") {
    after = "\n";
  } else if (name == "lines") {
    between[0] = between[1] = between[2] = after = "\n";
  } else if (name == "crlf") {
    if (r.chance(50)) between[1] = "\r\n";
    after = "\r\n";
  } else if (name == "spaces") {
    before = blanks(r, 0);
    for (std::string& b : between) b = blanks(r, 1);
    after = blanks(r, 0) + "\n";
  } else if (name == "mixed") {
    // Any run of spaces, tabs, LF and CR LF.
    auto gap = [&](long least) {
      std::string s;
      for (long k = r.between(least, 5); k > 0; --k) {
        const char* const pieces[] = {" ", "\t", "\n", "\r\n"};
        s += pieces[r.between(0, 3)];
      }
      return s;
    };
    before = gap(0);
    for (std::string& b : between) b = gap(1);
    after = gap(0);
  }  // no-end: single spaces, nothing after
  return before + n[0] + between[0] + n[1] + between[1] + n[2] + between[2] + n[3] + after;
}

const Group* group_named(const char* name) {
  for (const Group& g : groups) {
    if (std::strcmp(g.name, name) == 0) return &g;
  }
  return nullptr;
}

const Layout* layout_named(const char* name) {
  for (const Layout& l : layouts) {
    if (std::strcmp(l.name, name) == 0) return &l;
  }
  return nullptr;
}

// A seed in 0..2^64-1, in decimal.
bool read_seed(const char* text, std::uint64_t& seed) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  seed = v;
  return true;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "generate-input: %s\nTry 'generate-input --help'.\n", message.c_str());
  return exit_usage;
}

bool print(const std::string& text) {
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Group* group = nullptr;
  const Layout* layout = nullptr;
  const char* seed_text = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") return print(usage) ? 0 : exit_usage;
    if (arg == "--version") {
      return print(std::string("generate-input (kelmo-task) ") + TASK_VERSION + "\n") ? 0
                                                                                      : exit_usage;
    }
    if (arg == "--groups") {
      std::string text;
      for (const Group& g : groups) text += std::string("group  ") + g.name + "\t" + g.what + "\n";
      for (const Layout& l : layouts) {
        text += std::string("layout ") + l.name + "\t" + l.what + "\n";
      }
      return print(text) ? 0 : exit_usage;
    }
    if (arg == "--group" || arg == "--layout") {
      if (i + 1 == argc) return usage_error("the option " + arg + " needs a value");
      const char* name = argv[++i];
      if (arg == "--group" && !(group = group_named(name))) {
        return usage_error(std::string("no group '") + name + "'; generate-input --groups lists them");
      }
      if (arg == "--layout" && !(layout = layout_named(name))) {
        return usage_error(std::string("no layout '") + name +
                           "'; generate-input --groups lists them");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (seed_text) {
      return usage_error("one SEED only, not also '" + arg + "'");
    } else {
      seed_text = argv[i];
    }
  }
  std::uint64_t seed = 0;
  if (!seed_text) return usage_error("no SEED given");
  if (!read_seed(seed_text, seed)) {
    return usage_error(std::string("the seed is a whole number from 0 to 18446744073709551615, not '") +
                       seed_text + "'");
  }

  Random r(seed);
  // Consecutive seeds go through the groups in turn, so that any run of
  // them covers the whole plan; the layout is drawn, one line most often.
  constexpr std::uint64_t group_count = sizeof groups / sizeof groups[0];
  if (!group) group = &groups[seed % group_count];
  if (!layout) {
    layout = r.chance(40) ? &layouts[0]
                          : &layouts[static_cast<std::size_t>(r.between(1, layout_count - 1))];
  }
  Box box;
  // A draw breaks a rule rarely; far fewer tries than this are ever needed,
  // and the bound keeps the program's end certain.
  for (int tries = 0; tries < 100000 && !(box = group->draw(r)).valid(); ++tries) {
  }
  if (!box.valid()) {
    std::fprintf(stderr, "generate-input: no valid box drawn in group %s for seed %s\n",
                 group->name, seed_text);
    return 1;
  }
  return print(written(r, box, layout->name)) ? 0 : exit_usage;
}
