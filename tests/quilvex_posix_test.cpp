// The built tool against what only POSIX systems have: FIFOs, devices, a
// full disk (/dev/full), and standard streams that a shell closes or points
// at the layout file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

const std::string& first = first_prompt;
const std::string& another = another_prompt;
const std::string& next = next_prompt;
const std::string& closing = closing_message;

TEST(QuilvexPosix, RefusesWhatIsNotAFileWithoutWaiting) {
  const struct {
    std::string input, output, errors;
  } cases[] = {
      {"a.bin\ny\nfifo\nn\n", first + another + next,
       "quilvex: cannot measure \"fifo\": not a regular file or block "
       "device\n"},
      {"/dev/null\nn\n", first,
       "quilvex: cannot measure \"/dev/null\": not a regular file or block "
       "device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    ASSERT_EQ(0, mkfifo("fifo", 0644));  // no writer: opening must not wait
    write_file("out.xnq", old_layout);
    run_result result = run_quilvex({}, c.input);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(read_file("out.xnq"), "");
  }
}

TEST(QuilvexPosix, ReportsALayoutFileThatCannotBeWritten) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  write_file("c.bin", std::string(291, 'c'));
  ASSERT_EQ(0, symlink("/dev/full", "out.xnq"));
  run_result result = run_quilvex({}, "a.bin\ny\nc.bin\nn\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, first + another + next + another);
  EXPECT_EQ(result.errors,
            "quilvex: cannot write \"out.xnq\": No space left on device\n");
}

TEST(QuilvexPosix, ReportsAConsoleThatCannotBeWritten) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  write_file("c.bin", std::string(291, 'c'));
  run_result result = run_quilvex({"-v"}, "", "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "quilvex: write error: No space left on device\n");
  EXPECT_FALSE(file_exists("out.xnq"));

  write_file("out.xnq", old_layout);
  result = run_quilvex({}, "a.bin\nn\n", "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "quilvex: write error: No space left on device\n");
  EXPECT_EQ(read_file("out.xnq"), "");
}

// Standard streams closed, or pointed at out.xnq itself, as a shell leaves
// them. A closed stream stays unusable, so out.xnq never takes its place;
// out.xnq as a standard stream is refused and left as it is.
TEST(QuilvexPosix, NeverWritesTheLayoutThroughAStandardStream) {
  const struct {
    const char* command;
    int status;
    std::string output, errors, layout;
  } cases[] = {
      {"printf 'a.bin\\nn\\n' | \"$Q\" >&-", 1, "",
       "quilvex: write error: Bad file descriptor\n", ""},
      {"\"$Q\" -v >&-", 1, "", "quilvex: write error: Bad file descriptor\n",
       old_layout},
      {"\"$Q\" <&-", 1, first, "quilvex: read error: Bad file descriptor\n",
       ""},
      {"printf 'a.bin\\nn\\n' | \"$Q\" 2>&-", 0, first + another + closing, "",
       a_layout},
      {"printf 'missing\\nn\\n' | \"$Q\" 2>&-", 1, first, "", ""},
      {"printf 'a.bin\\nn\\n' | \"$Q\" > out.xnq", 1, "",
       "quilvex: cannot create \"out.xnq\": it is the tool's standard "
       "output\n",
       ""},
      {"printf 'a.bin\\nn\\n' | \"$Q\" >> out.xnq", 1, "",
       "quilvex: cannot create \"out.xnq\": it is the tool's standard "
       "output\n",
       old_layout},
      {"ln out.xnq other-name && printf 'a.bin\\nn\\n' | \"$Q\" >> other-name",
       1, "",
       "quilvex: cannot create \"out.xnq\": it is the tool's standard "
       "output\n",
       old_layout},
      {"\"$Q\" < out.xnq", 1, "",
       "quilvex: cannot create \"out.xnq\": it is the tool's standard "
       "input\n",
       old_layout},
      {"printf 'a.bin\\nn\\n' | \"$Q\" 2>> out.xnq", 1, "", "",
       old_layout +
           "quilvex: cannot create \"out.xnq\": it is the tool's standard "
           "error\n"},
      {"\"$Q\" < /", 1, first, "quilvex: read error: Is a directory\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    write_file("out.xnq", old_layout);
    run_result result = run_shell(c.command);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(read_file("out.xnq"), c.layout);
  }
}

// out.xnq as a FIFO: written when something reads it, refused at once
// when nothing does.
TEST(QuilvexPosix, WritesTheLayoutIntoAFifoOnlyWhenItHasAReader) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  ASSERT_EQ(0, mkfifo("out.xnq", 0644));
  run_result result =
      run_shell("printf 'a.bin\\nn\\n' | timeout 10 \"$Q\" > /dev/null");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "quilvex: cannot create \"out.xnq\": it is a FIFO that nobody "
            "reads\n");

  // A reader that is there before the tool starts: the layout waits for
  // it in the FIFO.
  int reader = open("out.xnq", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  result = run_shell("printf 'a.bin\\nn\\n' | timeout 10 \"$Q\" > /dev/null");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  char layout[256];
  ssize_t got = read(reader, layout, sizeof layout);
  close(reader);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(layout, static_cast<std::size_t>(got)), a_layout);
}

// A block device is measured like a file: a loop device over a file of
// 1 MiB measures 1 MiB.
TEST(QuilvexPosix, MeasuresABlockDevice) {
  scratch_directory scratch;
  make_sparse_file("disk.img", 1 << 20);
  std::FILE* attach = popen("losetup --find --show disk.img 2> /dev/null", "r");
  ASSERT_NE(attach, nullptr);
  char device[64] = {};
  bool attached = std::fgets(device, sizeof device, attach) != nullptr;
  pclose(attach);
  if (!attached)
    GTEST_SKIP() << "no loop device can be made here (losetup needs root "
                    "and /dev/loop-control)";
  std::string name(device, std::string(device).find('\n'));
  run_result result = run_quilvex({}, name + "\nn\n");
  EXPECT_EQ(std::system(("losetup -d " + name).c_str()), 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"" + name + "\"\n0x00100000,\"\"\n");
}

}  // namespace
