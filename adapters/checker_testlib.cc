// checker-testlib: the checker's comparison as a testlib checker. Built
// with adapters/testlib.h it speaks testlib's checker command line (see
// there); the package export ships it as Polygon's files/check.cpp, which a
// system builds with its own testlib.h and so calls as it calls every
// testlib checker. Its verdict is always the checker's: it takes every byte
// of the output and the answer from testlib's streams and compares their
// first lines with the checker's own code.
#include "testlib.h"

#include <string>

#include "checker/first_line.h"
#include "checker/shown_line.h"
#include "dos/text_input.h"

namespace {

// Every byte of a stream. The whole output is read: testlib calls output
// left unread after an accepted verdict a presentation error, and the
// checker ignores every line after the first. testlib reads a standard
// stream (a DOMjudge-style checker's output) with getc and takes the byte
// 0xFF for its end, consuming it; the end is real only where eof() still
// says so when asked again. (A 0xFF that is the stream's last byte cannot
// be told from the end that way.)
std::string all_bytes(InStream& stream) {
  std::string bytes;
  for (;;) {
    if (!stream.eof()) {
      bytes += stream.readChar();
    } else if (stream.eof()) {
      return bytes;
    } else {
      bytes += '\xff';
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  registerTestlibCmd(argc, argv);
  std::string output = all_bytes(ouf), answer = all_bytes(ans);
  dos::TextInput output_text(reinterpret_cast<const unsigned char*>(output.data()), output.size());
  dos::TextInput answer_text(reinterpret_cast<const unsigned char*>(answer.data()), answer.size());
  checker::Comparison c;
  checker::compare_first_lines(output_text, answer_text, c);
  if (c.equal) quit(_ok, "");
  quitf(_wa, "expected '%s', found '%s'", checker::shown_line(c.answer).c_str(),
        checker::shown_line(c.output).c_str());
}
