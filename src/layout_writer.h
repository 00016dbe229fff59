// The layout file writer: creates "out.xnq" and appends its lines, exactly as
// it is given them. It computes nothing; the dialogue hands it every offset,
// name and total.
//
//   v1.00                 the version line
//   0x00000000,"a.bin"    an entry line per file: its offset and its name
//   0x00000010,""         the end line: the total
//
// Every line ends in a single LF. Until close() has succeeded the file is
// not a layout: a writer destroyed before that, after any failure, leaves the
// file empty, so that no reader takes a partial list for a complete one.
// close() succeeds only once the name "out.xnq" still leads to the file
// written and the file holds exactly the lines written, whatever another
// program did to it meanwhile.
#ifndef QUILVEX_LAYOUT_WRITER_H_
#define QUILVEX_LAYOUT_WRITER_H_

#include <cstdint>
#include <string_view>

#include "checksum.h"
#include "failure.h"
#include "output_buffer.h"
#include "platform.h"

class layout_writer {
 public:
  static constexpr const char* file_name = "out.xnq";

  layout_writer();
  layout_writer(const layout_writer&) = delete;
  layout_writer& operator=(const layout_writer&) = delete;
  ~layout_writer();

  // Creates the file in the current directory, or empties it if it exists.
  // A file that is also one of the tool's standard streams is refused and
  // left as it is: the prompts would be written into the layout.
  failure create();
  failure write_version_line();
  // `name` is at most longest_name bytes, written unchanged.
  failure write_entry_line(std::uint32_t offset, std::string_view name);
  failure write_end_line(std::uint32_t total);
  // Writes out what is buffered, checks what the file holds, and closes
  // it: only now is it whole.
  failure close();

  // What the created file is, so that it is not measured as an input file.
  const platform::file_status& status() const { return status_; }

 private:
  failure write_failed() const;
  failure write_number_line(std::uint32_t number, std::string_view name);
  // Fails unless the name leads to this file and it holds the lines.
  failure check_written();

  platform::file file_ = platform::no_file;
  platform::file_status status_;
  bool readable_ = false;
  output_buffer lines_;
  // What has been written, for the file's final length and its check; the
  // buffer adds what it writes to the sum.
  std::uint64_t length_ = 0;
  checksum written_;
};

#endif  // QUILVEX_LAYOUT_WRITER_H_
