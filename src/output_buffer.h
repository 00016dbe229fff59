// An output file written through a buffer of the tool's own, one write per
// buffer's worth. Like a stdio stream it remembers its first failure: once
// a write has failed, nothing more is written, and flush() reports it.
#ifndef QUILVEX_OUTPUT_BUFFER_H_
#define QUILVEX_OUTPUT_BUFFER_H_

#include <cstddef>
#include <string_view>

#include "platform.h"

class output_buffer {
 public:
  static constexpr std::size_t capacity = 32 * 1024;

  // A buffer that cannot be allocated fails every write with ENOMEM.
  explicit output_buffer(platform::file to);
  output_buffer(const output_buffer&) = delete;
  output_buffer& operator=(const output_buffer&) = delete;
  ~output_buffer();

  bool allocated() const { return buffer_ != nullptr; }
  // Writes to `to` from now on; nothing is buffered yet.
  void write_to(platform::file to) { file_ = to; }

  void append(std::string_view bytes);
  // Writes out what is buffered; gives the first failure, if any.
  platform::error flush();
  platform::error error() const { return error_; }

 private:
  platform::file file_;
  platform::error error_;
  std::size_t used_ = 0;
  // Allocated with calloc, which fails by returning nothing where new
  // would throw, so that a run without the memory reports it.
  char* buffer_;
};

#endif  // QUILVEX_OUTPUT_BUFFER_H_
