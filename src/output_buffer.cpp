#include "output_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

output_buffer::output_buffer(platform::file to)
    : file_(to), buffer_(static_cast<char*>(std::calloc(capacity, 1))) {
  if (!buffer_) error_ = platform::from_errno(ENOMEM);
}

output_buffer::~output_buffer() {
  std::free(buffer_);
}

void output_buffer::append(std::string_view bytes) {
  if (used_ + bytes.size() > capacity && flush()) return;
  // Too large to buffer: straight through. Wine: the tool's texts are
  // all shorter than its buffer; the POSIX unit tests write a longer one.
  // WINE_EXCL_START
  if (bytes.size() > capacity) {
    error_ = platform::write_all(file_, bytes.data(), bytes.size());
    return;
  }
  // WINE_EXCL_STOP
  if (error_) return;
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

platform::error output_buffer::flush() {
  if (error_ || used_ == 0) return error_;
  std::size_t size = used_;
  used_ = 0;
  error_ = platform::write_all(file_, buffer_, size);
  return error_;
}
