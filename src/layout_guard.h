// The guard around "out.xnq": it creates the file, refuses one that is a
// standard stream, locks it, empties it, writes what it is handed, and
// before the file counts as written checks that the name still leads to
// it and that it holds exactly what was written. Until close() has
// succeeded the file is not a layout: a guard destroyed before that, after
// any failure, leaves the file empty, so that no reader takes a partial
// list for a complete one.
#ifndef QUILVEX_LAYOUT_GUARD_H_
#define QUILVEX_LAYOUT_GUARD_H_

#include <cstdint>
#include <string_view>

#include "checksum.h"
#include "failure.h"
#include "output_buffer.h"
#include "platform.h"

class layout_guard {
 public:
  static constexpr const char* file_name = "out.xnq";

  layout_guard();
  layout_guard(const layout_guard&) = delete;
  layout_guard& operator=(const layout_guard&) = delete;
  ~layout_guard();

  // Creates the file in the current directory, or empties it if it exists.
  // A file that is also one of the tool's standard streams is refused and
  // left as it is: the prompts would be written into the layout.
  failure create();
  // Writes `bytes` after what was written before, through the buffer.
  failure write(std::string_view bytes);
  // Writes out what is buffered, cuts off anything another program added,
  // checks what the file holds, and closes it: only now is it whole.
  failure close();

  // What the created file is, so that it is not measured as an input file.
  const platform::file_status& status() const { return status_; }

 private:
  // Fails unless the name leads to this file and it holds what was written.
  failure check_written();

  platform::file file_ = platform::no_file;
  platform::file_status status_;
  bool readable_ = false;
  output_buffer buffer_;
  // What has been written: its length and its sum, to check the file
  // against before it counts as written.
  std::uint64_t length_ = 0;
  checksum written_;
};

#endif  // QUILVEX_LAYOUT_GUARD_H_
