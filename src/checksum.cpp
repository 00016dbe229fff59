#include "checksum.h"

// Eight bytes as one number, the first byte lowest, on any machine; the
// compiler makes one load of it where the machine is little-endian.
static std::uint64_t little_endian(const char* bytes) {
  auto byte = [bytes](int i) {
    return std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  };
  return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) |
         byte(7);
}

static std::uint64_t mixed(std::uint64_t sum, std::uint64_t word) {
  sum ^= word;
  sum = sum << 29 | sum >> 35;
  return sum * 0xbf58476d1ce4e5b9;
}

void checksum::add(const char* bytes, std::size_t size) {
  for (; size > 0 && pending_bytes_ > 0; ++bytes, --size) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(*bytes)}
                << (8 * pending_bytes_);
    if (++pending_bytes_ == 8) {
      sum_ = mixed(sum_, pending_);
      pending_ = 0;
      pending_bytes_ = 0;
    }
  }
  for (; size >= 8; bytes += 8, size -= 8)
    sum_ = mixed(sum_, little_endian(bytes));
  for (; size > 0; ++bytes, --size)
    pending_ |= std::uint64_t{static_cast<unsigned char>(*bytes)}
                << (8 * pending_bytes_++);
}

std::uint64_t checksum::value() const {
  return mixed(mixed(sum_, pending_), pending_bytes_);
}
