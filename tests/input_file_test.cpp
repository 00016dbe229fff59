/*
 * Checks input_file by opening each name as a typed reply, measuring it and closing it, then
 * comparing the result with the one-line text a user would see: the size, or what failed and why.
 * The layout file's status is taken by opening out.xnq itself and passed to open, so that out.xnq
 * is refused under either spelling. A status whose kind is set to regular by hand stands for a
 * layout file the system did not identify. A second test shows that the size is taken when
 * measured, so growth after open is seen.
 */
#include "input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// "size N", or what failed and why, as the tool would report it.
std::string measure(const std::string& name,
                    const platform::file_status& layout_file) {
  input_file file;
  reply typed;
  // std::string::copy adds no terminator, so the length field alone bounds the name. That is how
  // the seven-byte name with a zero byte inside reaches open whole.
  name.copy(typed.path_buffer, longest_name);
  typed.length = name.size();
  failure failed = file.open(typed, false, layout_file);
  std::uint64_t size = 0;
  // Each step runs only if the one before succeeded, so the first failure is the one reported, and
  // a file that failed to open is never measured or closed.
  if (!failed) failed = file.measure(&size);
  if (!failed) failed = file.close();
  if (!failed) return "size " + std::to_string(size);
  // Every failure, even for the empty name or one holding a zero byte, must carry the name exactly
  // as given.
  EXPECT_EQ(failed.file_name(), name);
  // The buffer and its size are handed to describe_why, and the result is used in the return
  // expression while the buffer is still in scope.
  char text[256];
  return std::string(text_of(failed.what)) + ": " +
         describe_why(failed.reason, failed.why, text, sizeof text);
}

TEST(InputFile, MeasuresFilesAndRefusesWhatCannotBeMeasured) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  write_file("empty.bin", "");
  write_file("crlf.bin", "\r\n\x1a\r\n");
  write_file(" blanks ", "xyz");
  // Sparse files take no real disk space. 3 << 30 is 3221225472, and (5 << 30) + 7 is 5368709127,
  // past 32 bits, so the size must come back as 64 bits.
  make_sparse_file("three-gib.bin", 3ull << 30);
  make_sparse_file("past-32-bits.bin", (5ull << 30) + 7);
  ASSERT_EQ(0, mkdir("directory", 0755));
  ASSERT_EQ(0, mkfifo("fifo", 0644));  // no writer: opening must not wait
  ASSERT_EQ(0, symlink("a.bin", "link"));
  write_file("out.xnq", "v1.00\n");
  platform::file_status layout_file;
  {
    // The status recorded here, by opening out.xnq, is what the cases "out.xnq" and "./out.xnq"
    // are matched against.
    platform::file layout;
    ASSERT_FALSE(
        platform::open_for_reading("out.xnq", false, &layout, &layout_file));
    ASSERT_FALSE(platform::close(layout));
  }

  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"a.bin", "size 16"},
      {"empty.bin", "size 0"},
      {"crlf.bin", "size 5"},
      {" blanks ", "size 3"},
      {"link", "size 16"},
      {"three-gib.bin", "size 3221225472"},
      {"past-32-bits.bin", "size 5368709127"},
      {"missing.bin", "cannot open: No such file or directory"},
      {"", "cannot open: empty file name"},
      {std::string("a.bin\0x", 7), "cannot open: file name holds a zero byte"},
      {"directory", "cannot measure: Is a directory"},
      {"fifo", "cannot measure: not a regular file or block device"},
      {"/dev/null", "cannot measure: not a regular file or block device"},
      {"out.xnq", "cannot measure: it is the layout file being written"},
      {"./out.xnq", "cannot measure: it is the layout file being written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(measure(c.name, layout_file), c.expected);
  }

  // A layout file that the system would not identify may be any file on
  // disk, but not a device.
  platform::file_status unknown_layout;
  unknown_layout.kind = platform::file_status::regular;
  EXPECT_EQ(measure("a.bin", unknown_layout),
            "cannot measure: it cannot be told apart from the layout file "
            "being written");
  EXPECT_EQ(measure("/dev/null", unknown_layout),
            "cannot measure: not a regular file or block device");
}

TEST(InputFile, TakesTheSizeWhenMeasuredNotWhenOpened) {
  scratch_directory scratch;
  write_file("growing.bin", "0123");
  input_file file;
  reply name;
  name.length = std::string("growing.bin").copy(name.path_buffer, longest_name);
  ASSERT_FALSE(file.open(name, false, platform::file_status()));
  // The file is rewritten after open, so measure must report 10, not the 4 bytes it held when
  // opened.
  write_file("growing.bin", "0123456789");
  std::uint64_t size = 0;
  ASSERT_FALSE(file.measure(&size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(file.close());
}

}  // namespace
