// Measuring an input file. A file is opened when its name is read and
// measured when the next answer comes, so it stays open in between; its
// content is never read: its size is its end position.
#ifndef QUILVEX_INPUT_FILE_H_
#define QUILVEX_INPUT_FILE_H_

#include <cstdint>
#include <string_view>

#include "failure.h"
#include "platform.h"
#include "reply.h"

class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file();

  // Opens the file that `name` names and checks that it can be measured: a
  // regular file or a block device, and not the layout file that is being
  // written (whose size is not known until the end). `typed_at_terminal`:
  // the name was typed at a terminal or console.
  failure open(const reply& name, bool typed_at_terminal,
               const platform::file_status& layout_file);

  // The file's size in bytes, as its end position.
  failure measure(std::uint64_t* size);

  failure close();

 private:
  platform::file file_ = platform::no_file;
  // The name it was opened by, for messages: the reply stays as it is
  // until the file is closed.
  std::string_view name_;
};

#endif  // QUILVEX_INPUT_FILE_H_
