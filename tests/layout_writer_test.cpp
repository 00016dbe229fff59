/*
 * Drives layout_writer directly in a scratch directory. create makes or empties out.xnq, then a
 * version line, entry lines and an end line are written, and close finishes the file. Each line is
 * "0x" with eight lower-case hex digits, a comma, and the name in quotes exactly as given. The
 * tests cover output much larger than one write, a writer dropped without close, and the errno a
 * failure carries from create or from close.
 */
#include "layout_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

// ASSERT_FALSE in a helper returns only from the helper, so a failed entry records the failure,
// but the calling test goes on.
void write_entry(layout_writer& layout, std::uint32_t offset,
                 const std::string& name) {
  ASSERT_FALSE(layout.write_entry_line(offset, name));
}

TEST(LayoutWriter, WritesTheLinesByteForByte) {
  scratch_directory scratch;
  {
    layout_writer layout;
    ASSERT_FALSE(layout.create());
    ASSERT_FALSE(layout.write_version_line());
    write_entry(layout, 0, "a.bin");
    // Two entries may share an offset, as after the empty file here.
    write_entry(layout, 0x10, "empty.bin");
    write_entry(layout, 0x10, "c.bin");
    // Nothing in a name is escaped or taken as a format directive.
    write_entry(layout, 0x133, " my \"x\" %s,1.bin ");
    // An empty name is written as empty quotes, the same form the end line takes.
    write_entry(layout, 0xabcdef12, "");
    // The end line takes the full 32-bit range: 0xffffffff still fits in eight digits.
    ASSERT_FALSE(layout.write_end_line(0xffffffff));
    ASSERT_FALSE(layout.close());
  }
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n"
            "0x00000000,\"a.bin\"\n"
            "0x00000010,\"empty.bin\"\n"
            "0x00000010,\"c.bin\"\n"
            "0x00000133,\" my \"x\" %s,1.bin \"\n"
            "0xabcdef12,\"\"\n"
            "0xffffffff,\"\"\n");
}

TEST(LayoutWriter, TruncatesAnExistingFileAndWritesThroughItsBuffer) {
  scratch_directory scratch;
  write_file("out.xnq", std::string(100000, 'x'));
  std::string name(79, 'n');
  std::string expected = "v1.00\n";
  {
    layout_writer layout;
    ASSERT_FALSE(layout.create());
    // 100000 old bytes must be gone as soon as create returns, before any line is written.
    EXPECT_EQ(read_file("out.xnq"), "");
    ASSERT_FALSE(layout.write_version_line());
    // Far more than one buffer's worth, so that it is written in parts.
    for (std::uint32_t i = 0; i < 5000; ++i) {
      write_entry(layout, i, name);
      char offset[16];
      // Formatted as the writer formats offsets. The end line for 5000 is 0x00001388.
      std::snprintf(offset, sizeof offset, "0x%08x", i);
      expected += std::string(offset) + ",\"" + name + "\"\n";
    }
    ASSERT_FALSE(layout.write_end_line(5000));
    expected += "0x00001388,\"\"\n";
    ASSERT_FALSE(layout.close());
  }
  EXPECT_EQ(read_file("out.xnq"), expected);
}

TEST(LayoutWriter, LeavesAnEmptyFileWhenNotClosed) {
  scratch_directory scratch;
  {
    layout_writer layout;
    ASSERT_FALSE(layout.create());
    ASSERT_FALSE(layout.write_version_line());
    std::string name(79, 'n');
    for (int i = 0; i < 2000; ++i)
      write_entry(layout, 0, name);
  }
  // Each line here is 93 bytes (11 for the offset and comma, 2 quotes, 79 for the name, 1
  // newline). Yet after 2000 of them, dropping the writer without close leaves out.xnq empty.
  EXPECT_EQ(read_file("out.xnq"), "");
}

TEST(LayoutWriter, ReportsTheSystemsReasonForAFailedCreateOrWrite) {
  scratch_directory scratch;
  // A directory in out.xnq's place makes create fail with EISDIR.
  ASSERT_EQ(0, mkdir("out.xnq", 0755));
  {
    layout_writer layout;
    failure failed = layout.create();
    EXPECT_STREQ(text_of(failed.what), "cannot create");
    EXPECT_EQ(failed.why.errno_value, EISDIR);
  }
  ASSERT_EQ(0, rmdir("out.xnq"));
  // /dev/full opens, and write_version_line still succeeds, yet close fails with ENOSPC as "cannot
  // write".
  ASSERT_EQ(0, symlink("/dev/full", "out.xnq"));
  {
    layout_writer layout;
    ASSERT_FALSE(layout.create());
    ASSERT_FALSE(layout.write_version_line());
    failure failed = layout.close();
    EXPECT_STREQ(text_of(failed.what), "cannot write");
    EXPECT_EQ(failed.why.errno_value, ENOSPC);
  }
}

}  // namespace
