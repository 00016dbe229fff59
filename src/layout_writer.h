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
#ifndef QUILVEX_LAYOUT_WRITER_H_
#define QUILVEX_LAYOUT_WRITER_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "failure.h"
#include "output_buffer.h"
#include "platform.h"

// Whether two open files may be one, failing closed: they may when they
// are, or when either is a file on disk that cannot be told apart from
// others.
bool may_be_same_file(const platform::file_status& a,
                      const platform::file_status& b);

class layout_writer {
 public:
  static constexpr const char* file_name = "out.xnq";

  layout_writer() = default;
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
  // Writes out what is buffered and closes the file: only now is it whole.
  failure close();

  // What the created file is, so that it is not measured as an input file.
  const platform::file_status& status() const { return status_; }

 private:
  failure write_number_line(std::uint32_t number, std::string_view name);
  failure write_failed() const;

  platform::file file_ = platform::no_file;
  platform::file_status status_;
  std::unique_ptr<output_buffer> lines_;
  // How many bytes of lines have been written, for the file's final length.
  std::uint64_t length_ = 0;
};

#endif  // QUILVEX_LAYOUT_WRITER_H_
