#include "layout_writer.h"

#include <cstring>

layout_writer::~layout_writer() {
  if (file_ == platform::no_file) return;
  // Not closed, so the dialogue failed: leave an empty file, not a partial
  // list. Where the file cannot be cut (a device) there is nothing more to
  // do; the failure has been reported already.
  (void)platform::truncate_to_empty(file_);
  (void)platform::close(file_);
}

// "it is the tool's standard output" when `layout` is one of the standard
// streams. A character device such as /dev/null may be shared.
static const char* shared_with_standard_stream(
    const platform::file_status& layout) {
  static const char* const refusals[] = {"it is the tool's standard input",
                                         "it is the tool's standard output",
                                         "it is the tool's standard error"};
  if (layout.kind == platform::file_status::character_device) return nullptr;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    platform::file_status stream;
    if (!platform::query_standard_status(descriptor, &stream) &&
        platform::same_file(stream, layout))
      return refusals[descriptor];
  }
  return nullptr;
}

platform::error layout_writer::create() {
  platform::file opened;
  platform::error failed =
      platform::create_for_writing(file_name, &opened, &status_);
  if (failed) return failed;
  if (const char* refusal = shared_with_standard_stream(status_)) {
    (void)platform::close(opened);  // untouched: the refusal is reported
    return platform::refusal(refusal);
  }
  file_ = opened;
  // A FIFO or a device has nothing to empty.
  if (status_.kind == platform::file_status::regular)
    return platform::truncate_to_empty(file_);
  return platform::error();
}

platform::error layout_writer::write_version_line() {
  return append("v1.00\n", 6);
}

platform::error layout_writer::write_entry_line(std::uint32_t offset,
                                                const char* name,
                                                std::size_t length) {
  return write_number_line(offset, name, length);
}

platform::error layout_writer::write_end_line(std::uint32_t total) {
  return write_number_line(total, "", 0);
}

platform::error layout_writer::write_number_line(std::uint32_t number,
                                                 const char* name,
                                                 std::size_t length) {
  // 0x%08x,"%s"\n, formatted by hand straight into the buffer: this runs
  // once per file.
  static const char digits[] = "0123456789abcdef";
  if (length > longest_name) length = longest_name;
  std::size_t size = 14 + length;
  if (used_ + size > sizeof buffer_) {
    platform::error failed = flush();
    if (failed) return failed;
  }
  char* line = buffer_ + used_;
  line[0] = '0';
  line[1] = 'x';
  for (int i = 9; i >= 2; --i) {
    line[i] = digits[number & 0xf];
    number >>= 4;
  }
  line[10] = ',';
  line[11] = '"';
  std::memcpy(line + 12, name, length);
  line[12 + length] = '"';
  line[13 + length] = '\n';
  used_ += size;
  return platform::error();
}

platform::error layout_writer::append(const char* bytes, std::size_t size) {
  if (used_ + size > sizeof buffer_) {
    platform::error failed = flush();
    if (failed) return failed;
  }
  std::memcpy(buffer_ + used_, bytes, size);
  used_ += size;
  return platform::error();
}

platform::error layout_writer::flush() {
  platform::error failed = platform::write_all(file_, buffer_, used_);
  used_ = 0;
  return failed;
}

platform::error layout_writer::close() {
  platform::error failed = flush();
  if (failed) return failed;
  platform::file closing = file_;
  file_ = platform::no_file;
  failed = platform::close(closing);
  if (failed) {
    // A failed close may mean lost data (NFS, quotas): the file is not a
    // layout. Empty it by name as the descriptor is gone, if the name
    // still leads to it.
    platform::file reopened;
    platform::file_status reopened_status;
    if (!platform::create_for_writing(file_name, &reopened, &reopened_status)) {
      if (platform::same_file(reopened_status, status_) &&
          reopened_status.kind == platform::file_status::regular)
        (void)platform::truncate_to_empty(reopened);
      (void)platform::close(reopened);
    }
  }
  return failed;
}
