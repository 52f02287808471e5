// An input file stream: a file opened by name for reading only, in text
// mode. The open never creates or truncates anything; a name that does not
// lead to an existing, readable file that is not a directory fails to open.
// The file is released when the stream is closed or destroyed.
#ifndef DOS_IN_FILE_H
#define DOS_IN_FILE_H

#include "dos/text_input.h"

namespace dos {

class InFile : public TextInput {
 public:
  explicit InFile(const char* name);
  ~InFile();

  bool failed() const { return fd() < 0 && !closed_; }
  void close();

 private:
  bool closed_ = false;
};

}  // namespace dos

#endif
