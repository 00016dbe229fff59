// A running checksum of a byte stream, eight bytes at a time, the same
// however the stream is cut into parts: enough to see that a file was cut,
// overwritten or filled with zeros by someone else. It is no defence
// against a forger.
#ifndef QUILVEX_CHECKSUM_H_
#define QUILVEX_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

class checksum {
 public:
  void add(const char* bytes, std::size_t size);
  std::uint64_t value() const;

 private:
  std::uint64_t sum_ = 0x9e3779b97f4a7c15;
  // The bytes of a word not yet whole, the first lowest.
  std::uint64_t pending_ = 0;
  unsigned pending_bytes_ = 0;
};

#endif  // QUILVEX_CHECKSUM_H_
