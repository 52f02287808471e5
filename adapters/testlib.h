// testlib's checker interface, as much of it as the task's checker uses,
// on the project's DOS layer: registerTestlibCmd, the streams inf, ouf and
// ans (eof, readChar), quit and quitf. The checker is written against this
// interface (adapters/checker_testlib.cc), so that it builds as every
// testlib checker does: with this header into checker-testlib, and with a
// system's own testlib.h, put in its place, into that system's checker
// (Polygon's testlib, a converter's copy patched for DOMjudge, CMS's).
//
//   CHECKER [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER [REPORT [-appes]]
//
// Exit 0 ok, 1 wrong answer, 2 presentation error (the output file cannot
// be opened), 3 fail (the input or the answer file cannot be opened, a
// wrong command line, or a REPORT that cannot be written). A jury fault
// wins over a contestant's: input and answer are opened first. One message
// line goes to REPORT when given, otherwise to standard error; with -appes
// (or -APPES) REPORT holds testlib's XML result instead, and the error
// stream says only that the result is in the file. --testset and --group
// are taken, as testlib takes them, anywhere on the line, and change
// nothing. As in testlib, an accepted output with bytes left unread is a
// presentation error.
//
// The names are testlib's, leading underscores and all, and so is the
// include guard: where a system forces its own testlib.h into the compile
// (CMS's Polygon loader passes -include), this one, found beside the
// checker, is skipped.
#ifndef _TESTLIB_H_
#define _TESTLIB_H_

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "checker/shown_line.h"
#include "dos/in_file.h"
#include "dos/text_output.h"

// testlib's verdicts, by its numbers.
enum TResult { _ok = 0, _wa = 1, _pe = 2, _fail = 3 };

// A file's bytes, untranslated, as testlib's streams give them.
class InStream {
 public:
  // Opens `name` as the DOS layer opens an input file (a folder is no
  // file); false when it cannot be opened.
  bool open(const char* name) {
    file_.emplace(name);
    return !file_->failed();
  }
  // Whether every byte has been read; a read error ends the data, as in
  // the DOS layer.
  bool eof() { return !fill(); }
  // The next byte; at the end, as in testlib, a byte of its own (check
  // eof() first).
  char readChar() { return fill() ? static_cast<char>(buf_[pos_++]) : '\xff'; }

 private:
  bool fill() {
    while (pos_ == len_ && file_ && file_->fd() >= 0) {
      ssize_t n = ::read(file_->fd(), buf_, sizeof buf_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        file_->close();
        break;
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    return pos_ < len_;
  }

  std::optional<dos::InFile> file_;
  std::size_t pos_ = 0, len_ = 0;
  unsigned char buf_[65536];
};

inline InStream inf, ouf, ans;

namespace testlib_interface {

// Where the result goes: standard error, or REPORT as a line or as XML.
inline const char* report_path = nullptr;
inline bool report_xml = false;

// testlib's words before a message, and its outcome word in the XML result.
inline const char* verdict_words(TResult r) {
  switch (r) {
    case _ok: return "ok";
    case _wa: return "wrong answer";
    case _pe: return "presentation error";
    default: return "fail";
  }
}
inline const char* outcome(TResult r) {
  switch (r) {
    case _ok: return "accepted";
    case _wa: return "wrong-answer";
    case _pe: return "presentation-error";
    default: return "fail";
  }
}

// The message as testlib writes it inside its XML: the four markup
// characters escaped; control bytes, which shown_line has already written
// as \xHH, cannot occur.
inline std::string xml_escaped(const std::string& message) {
  std::string s;
  for (char c : message) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// Writes the result where the system reads it and ends the program with
// its exit status, or with fail when the report cannot be written.
[[noreturn]] inline void finish(TResult result, const std::string& text) {
  std::string message = verdict_words(result);
  if (!text.empty()) message += " " + text;
  int status = result;
  {
    dos::TextOutput err(STDERR_FILENO, dos::LineEnds::lf);
    if (report_path == nullptr) {
      err << message.c_str() << "\n";
    } else {
      int fd = ::open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool written = false;
      if (fd >= 0) {
        dos::TextOutput out(fd, dos::LineEnds::lf);
        if (report_xml) {
          out << "<?xml version=\"1.0\" encoding=\"windows-1251\"?><result outcome = \""
              << outcome(result) << "\">" << xml_escaped(message).c_str() << "</result>\n";
        } else {
          out << message.c_str() << "\n";
        }
        out.flush();
        written = !out.failed();
        ::close(fd);
      }
      if (!written) {
        err << "fail cannot write the report " << checker::shown_line(report_path).c_str()
            << " (verdict was: " << message.c_str() << ")\n";
        status = _fail;
      } else if (report_xml) {
        err << "See file to check exit message\n";
      }
    }
  }
  std::exit(status);
}

}  // namespace testlib_interface

[[noreturn]] inline void quit(TResult result, const std::string& message) {
  if (result == _ok && !ouf.eof()) {
    testlib_interface::finish(_pe, "extra information in the output file");
  }
  testlib_interface::finish(result, message);
}

[[noreturn]] inline void quit(TResult result, const char* message) {
  quit(result, std::string(message));
}

[[noreturn]] __attribute__((format(printf, 2, 3))) inline void quitf(TResult result,
                                                                    const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  quit(result, text);
}

// Takes testlib's command line and opens the three files: input, answer,
// then output.
inline void registerTestlibCmd(int argc, char* argv[]) {
  std::signal(SIGPIPE, SIG_IGN);
  // The files, with --testset and --group taken out wherever they stand.
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--testset" || word == "--group") {
      // testlib wants a test set's name non-empty; a group's may be empty.
      if (i + 1 >= argc || (word == "--testset" && argv[i + 1][0] == '\0')) {
        quit(_fail, std::string(argv[i]) + " needs a value");
      }
      ++i;
    } else {
      files.push_back(argv[i]);
    }
  }
  // INPUT OUTPUT ANSWER [REPORT [-appes]]
  if (files.size() == 5 && (std::string_view(files[4]) == "-appes" ||
                            std::string_view(files[4]) == "-APPES")) {
    testlib_interface::report_xml = true;
  } else if (files.size() != 3 && files.size() != 4) {
    quit(_fail,
         "usage: checker-testlib [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER "
         "[REPORT [-appes]]");
  }
  if (files.size() >= 4) testlib_interface::report_path = files[3];
  if (!inf.open(files[0])) quit(_fail, "cannot open the input file " + checker::shown_line(files[0]));
  if (!ans.open(files[2])) quit(_fail, "cannot open the answer file " + checker::shown_line(files[2]));
  if (!ouf.open(files[1])) {
    quit(_pe, "cannot open the output file " + checker::shown_line(files[1]));
  }
}

#endif
