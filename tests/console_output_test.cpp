/*
 * Checks that console_output writes printed text to its descriptor in print order, and that
 * close() and flush() report a failed write with its errno. Each failure tests false when nothing
 * went wrong.
 */
#include "console_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_support.h"

namespace {

TEST(ConsoleOutput, WritesEverythingInOrderThroughItsBuffer) {
  scratch_directory scratch;
  int descriptor = open("console", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(descriptor, 0);
  console_output console(descriptor);
  std::string expected;
  // Small texts, and one larger than the whole buffer.
  for (int i = 0; i < 3000; ++i) {
    std::string text = "prompt " + std::to_string(i) + "? ";
    console.print(text);
    expected += text;
    if (i == 1000) {
      std::string large(100000, 'L');
      console.print(large);
      expected += large;
    }
  }
  // The file is read back only after close(), which writes what is still buffered.
  EXPECT_FALSE(console.close());
  EXPECT_EQ(read_file("console"), expected);
}

TEST(ConsoleOutput, ReportsWhyItCouldNotWrite) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  console_output console(full);
  // /dev/full opens but fails every write with ENOSPC, so the error appears only when close()
  // writes the buffered text.
  console.print(closing);  // buffered
  failure failed = console.close();
  EXPECT_STREQ(text_of(failed.what), "write error");
  EXPECT_EQ(failed.why.errno_value, ENOSPC);

  // Duplicating and then closing gives a descriptor number that is surely closed, so the write
  // fails with EBADF.
  int closed = dup(2);
  ASSERT_GE(closed, 0);
  ASSERT_EQ(0, close(closed));
  console_output nowhere(closed);
  nowhere.print("text");
  EXPECT_EQ(nowhere.flush().why.errno_value, EBADF);
}

}  // namespace
