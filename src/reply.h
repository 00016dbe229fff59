// A reply read from the console into the path buffer: one file name of at
// most 79 bytes and a terminating zero. The buffer's size bounds every name
// in the layout file.
#ifndef QUILVEX_REPLY_H_
#define QUILVEX_REPLY_H_

#include <cstddef>
#include <string_view>

constexpr std::size_t path_buffer_size = 80;
constexpr std::size_t longest_name = path_buffer_size - 1;

struct reply {
  char path_buffer[path_buffer_size] = {};
  std::size_t length = 0;

  // The reply as the name it is. The zero after it lets the system take
  // path_buffer as it stands.
  std::string_view name() const {
    return std::string_view(path_buffer, length);
  }
};

#endif  // QUILVEX_REPLY_H_
