// The layout file writer: the lines of "out.xnq", exactly as it is given
// them. It computes nothing; the dialogue hands it every offset, name and
// total.
//
//   v1.00                 the version line
//   0x00000000,"a.bin"    an entry line per file: its offset and its name
//   0x00000010,""         the end line: the total
//
// Every line ends in a single LF. The file itself, its lock and its check
// are the guard's (layout_guard.h).
#ifndef QUILVEX_LAYOUT_WRITER_H_
#define QUILVEX_LAYOUT_WRITER_H_

#include <cstdint>
#include <string_view>

#include "failure.h"
#include "layout_guard.h"
#include "platform.h"

class layout_writer {
 public:
  static constexpr const char* file_name = layout_guard::file_name;

  // Creates the file, or empties it; see layout_guard::create().
  failure create() { return file_.create(); }
  failure write_version_line();
  // `name` is at most longest_name bytes, written unchanged.
  failure write_entry_line(std::uint32_t offset, std::string_view name);
  failure write_end_line(std::uint32_t total);
  // Only once this has succeeded is the file a layout.
  failure close() { return file_.close(); }

  // What the created file is, so that it is not measured as an input file.
  const platform::file_status& status() const { return file_.status(); }

 private:
  failure write_number_line(std::uint32_t number, std::string_view name);

  layout_guard file_;
};

#endif  // QUILVEX_LAYOUT_WRITER_H_
