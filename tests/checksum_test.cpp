#include "checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The checksum of `bytes` added in parts of the sizes given, in turn, until
// all is added.
std::uint64_t in_parts(const std::string& bytes,
                       const std::vector<std::size_t>& sizes) {
  checksum sum;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
    sum.add(bytes.data() + at, size);
    at += size;
  }
  return sum.value();
}

// The layout is summed line by line as it is written and read back in
// buffers of another size: the sum must not depend on the cuts.
TEST(Checksum, IsTheSameHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += static_cast<char>(i * 37 % 251);
  const std::vector<std::vector<std::size_t>> cuts = {
      {1000}, {1}, {7}, {8}, {9}, {3, 5}, {14, 19, 2}, {1, 8, 1, 15}, {999}};
  std::uint64_t whole = in_parts(bytes, {bytes.size()});
  for (const auto& sizes : cuts) {
    SCOPED_TRACE(sizes.front());
    EXPECT_EQ(in_parts(bytes, sizes), whole);
  }
}

// What another program does to a file changes the sum: a byte changed, two
// bytes swapped, zeros where the bytes were, a byte more or less.
TEST(Checksum, ChangesWithWhatAnotherProgramDoes) {
  const std::string layout =
      "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"c.bin\"\n0x00000133,\"\"\n";
  std::string changed = layout;
  changed[3] = '1';
  std::string swapped = layout;
  std::swap(swapped[20], swapped[21]);
  const std::string cases[] = {
      changed,
      swapped,
      std::string(layout.size(), '\0'),
      std::string(8, '\0') + layout.substr(8),
      layout + "\n",
      layout.substr(0, layout.size() - 1),
      layout.substr(0, layout.size() - 8),
  };
  std::uint64_t original = in_parts(layout, {layout.size()});
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_NE(in_parts(c, {c.size()}), original);
  }
  // An empty stream and one of zeros differ too.
  EXPECT_NE(in_parts(std::string(1, '\0'), {1}), checksum().value());
}

// Any one bit of a layout changed, wherever it stands in its word of eight
// bytes, and in the last word that is not whole, changes the sum.
TEST(Checksum, ChangesWithEverySingleBitOfALayout) {
  const std::string layout =
      "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"empty.bin\"\n"
      "0x00000010,\"c.bin\"\n0x00000133,\"\"\n";
  std::uint64_t original = in_parts(layout, {layout.size()});
  int unseen = 0;
  for (std::size_t at = 0; at < layout.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = layout;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      if (in_parts(changed, {changed.size()}) == original) ++unseen;
    }
  }
  EXPECT_EQ(unseen, 0) << "single-bit changes that leave the sum as it was";
}

}  // namespace
