#include "kelmo/solve.h"

#include <cstring>

#include "dos/integer_input.h"
#include "facts/contract.h"

namespace kelmo {

namespace {

// Tiles along one side: the truncated quotient, plus one whenever the
// division leaves a remainder, whatever the signs. For a negative quotient
// that is one more than its ceiling; the answer files of the task have
// always been made this way, so the rule stays. Done wider than 16 bits so
// that -32768 by -1 is just 32768.
long rounded_up_quotient(long x, long d) { return x / d + (x % d != 0 ? 1 : 0); }

// "-32768..32767"
void write_integer_range(dos::TextOutput& out) {
  out << facts::integer_min << ".." << facts::integer_max;
}

void report_bad_number(dos::TextOutput& err, const dos::IntegerReader& cin) {
  err << "kelmo: the " << facts::number_names[cin.extracted()];
  switch (cin.failure()) {
    case dos::Extraction::missing:
      err << " is missing: the input ends before it\n";
      break;
    case dos::Extraction::malformed:
      err << " is not an integer\n";
      break;
    default:
      err << " is outside ";
      write_integer_range(err);
      err << "\n";
      break;
  }
}

}  // namespace

int solve(dos::TextInput& in, dos::TextOutput& out, dos::TextOutput& err) {
  dos::Integer a = 0, b = 0, c = 0, d = 0;
  dos::IntegerReader cin(in);
  cin >> a >> b >> c >> d;
  if (cin.failed()) {
    report_bad_number(err, cin);
    return exit_bad_input;
  }
  if (d == 0) {
    err << "kelmo: the tile side (d) is 0\n";
    return exit_bad_input;
  }

  long bc = rounded_up_quotient(c, d);
  long ba = rounded_up_quotient(a, d);
  long bb = rounded_up_quotient(b, d);
  // Each product reaches 2^31 at most, the sum 2^32: 64 bits hold it exactly.
  long long br = static_cast<long long>(ba) * bc * 2 + static_cast<long long>(bb) * bc * 2;
  if (br < dos::integer_min || br > dos::integer_max) {
    err << "kelmo: the tile count " << br << " is outside ";
    write_integer_range(err);
    err << "\n";
    return exit_bad_input;
  }

  out << br << dos::endl;
  if (out.failed()) {
    err << "kelmo: cannot write the answer to standard output: " << std::strerror(out.error())
        << "\n";
    return exit_write_failed;
  }
  return exit_answered;
}

}  // namespace kelmo
