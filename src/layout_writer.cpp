/*
 * Formats each layout line by hand and passes it to file_'s write: a version line, one line per
 * entry with its offset as eight lowercase hex digits and its quoted name, and an end line with
 * the total and an empty name.
 */
#include "layout_writer.h"

#include <cstring>

#include "reply.h"

failure layout_writer::write_version_line() {
  return file_.write("v1.00\n");
}

failure layout_writer::write_entry_line(std::uint32_t offset,
                                        std::string_view name) {
  return write_number_line(offset, name);
}

failure layout_writer::write_end_line(std::uint32_t total) {
  return write_number_line(total, "");
}

failure layout_writer::write_number_line(std::uint32_t number,
                                         std::string_view name) {
  // 0x%08x,"%s"\n, formatted by hand: snprintf costs several times as much
  // a line (bench/README.md).
  static const char digits[] = "0123456789abcdef";
  name = name.substr(0, longest_name);
  // 14 counts "0x", eight digits, a comma, two quotes and the newline.
  char line[14 + longest_name];
  line[0] = '0';
  line[1] = 'x';
  for (int i = 9; i >= 2; --i) {
    // Fills from the last digit back, so 26 gives "0000001a".
    line[i] = digits[number & 0xf];
    number >>= 4;
  }
  line[10] = ',';
  line[11] = '"';
  std::memcpy(line + 12, name.data(), name.size());
  line[12 + name.size()] = '"';
  line[13 + name.size()] = '\n';
  return file_.write(std::string_view(line, 14 + name.size()));
}
