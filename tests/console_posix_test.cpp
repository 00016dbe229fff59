// The standard streams on POSIX systems, as a shell hands them over:
// closed, full, shared with a script that reads on after the tool, left
// non-blocking by a program run before, or read by a slow reader.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"
#include "test_support_posix.h"

namespace {

// Each test runs in a scratch directory of its own, which holds a.bin.
using ConsolePosix = in_scratch_with_a_bin;

TEST_F(ConsolePosix, ReportsAConsoleThatCannotBeWritten) {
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

// What a shell's script shares with the tool: what the tool did not take
// is left for the commands after it.
TEST_F(ConsolePosix, LeavesUnreadInputForWhoeverReadsNext) {
  const shell_case cases[] = {
      {"printf 'a.bin\\nn\\nrest\\n' > s && { \"$Q\" > /dev/null; cat; } < s",
       0, "rest\n", "", a_layout},
      {"printf 'missing\\nn\\nrest' > s && "
       "{ \"$Q\" > /dev/null 2>&1; cat; } < s",
       0, "n\nrest", "", ""},
      {"printf 'a.bin\\r\\nn\\r\\nrest' > s && { \"$Q\" > /dev/null; cat; } < "
       "s",
       0, "rest", "", a_layout},
      // Given back from where the tool stopped, not from the end: the
      // script goes on for more than a buffer after its last answer.
      {"printf 'a.bin\\nn\\n' > s && head -c 40000 /dev/zero | tr '\\0' r "
       ">> s && { \"$Q\" > /dev/null; wc -c; } < s",
       0, "40000\n", "", a_layout},
      // Once nobody can see the questions, nothing more is read.
      {"printf 'a.bin\\nn\\nrest\\n' > s && { \"$Q\" > /dev/full; cat; } < s",
       0, "a.bin\nn\nrest\n", "quilvex: write error: No space left on device\n",
       ""},
      // Refused answers are left whole for whoever reads them next.
      {"printf '\\377\\376a\\000\\n\\000' > s && "
       "{ \"$Q\" > /dev/null; wc -c; } < s",
       0, "6\n",
       "quilvex: read error: the answers are in UTF-16: save them as " +
           std::string(save_answers_as) + "\n",
       ""},
  };
  for (const shell_case& c : cases)
    expect_shell_case(c);
}

// A standard input that cannot be read, and a standard error whose reader
// has gone.
TEST_F(ConsolePosix, StopsAtAStandardStreamThatFails) {
  const shell_case cases[] = {
      {"\"$Q\" < /", 1, first, "quilvex: read error: Is a directory\n", ""},
      // A standard error whose reader has gone kills the tool by SIGPIPE
      // as it reports; out.xnq, more than a buffer's worth by then (38 KB),
      // has been emptied before.
      {"i=0; while [ $i -lt 2000 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
       "done > s && printf 'missing\\nn\\n' >> s && "
       "mkfifo p && exec 4<>p 5>p 4<&- && \"$Q\" < s > /dev/null 2>&5",
       141, "", "", ""},
  };
  for (const shell_case& c : cases)
    expect_shell_case(c);
}

// A closed standard stream is filled with the null device; where there is
// none (a private mount namespace with an empty /dev, made in a user
// namespace of its own), the tool stops before it touches anything.
TEST_F(ConsolePosix, StopsWhenAClosedStreamCannotBeFilled) {
  write_file("out.xnq", old_layout);
  if (std::system("unshare -rm true 2> /dev/null") != 0)
    GTEST_SKIP() << "no user and mount namespace can be made here";
  run_result result = run_shell(
      "unshare -rm sh -c 'mount -t tmpfs none /dev && exec \"$Q\" <&-'");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "quilvex: cannot open \"/dev/null\": No such file or directory\n");
  EXPECT_EQ(read_file("out.xnq"), old_layout);
}

// Standard error closed at start, and out.xnq a FIFO, which is opened once
// only: the descriptor that standard error leaves free is kept from it, so
// the layout is not taken for standard error and refused.
TEST_F(ConsolePosix, KeepsAClosedStandardErrorFromTheLayoutFile) {
  ASSERT_EQ(0, mkfifo("out.xnq", 0644));
  // Descriptor 4 is the FIFO's reader, opened without waiting for a
  // writer; what the tool writes is read back through it.
  run_result result = run_shell(
      "exec 4<> out.xnq; printf 'a.bin\\nn\\n' | \"$Q\" 2>&-; status=$?; "
      "timeout 10 head -c " +
      std::to_string(a_layout.size()) + " <&4; exit $status");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, first + another + closing + a_layout);
}

// Standard streams left non-blocking by a program run before are waited
// on: an answer that comes late is taken as soon as it comes, the tool
// asleep in poll() while it does not, never spinning, and a reader slower
// than 5000 prompts gets all of them once.
TEST_F(ConsolePosix, WaitsOnStreamsLeftNonBlocking) {
  if (runs_under_emulator())
    GTEST_SKIP() << "the emulator's wait is not the tool's";
  make_small_files();
  quilvex_process tool(false, true);
  ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
  EXPECT_TRUE(tool.wait_until_polling(30, false)) << "waiting for an answer";
  tool.send("a.bin\n");
  // The input is still open: the prompt must not wait for its end.
  ASSERT_TRUE(tool.wait_for_output_ending(first + another, 2));
  std::string answers;
  std::string output = first + another;
  for (int i = 0; i < 5000; ++i) {
    answers += "y\nempty.bin\n";
    output += next + another;
  }
  tool.send(answers + "n\n");
  // Nothing reads the output until the tool waits on its full pipe.
  EXPECT_TRUE(tool.wait_until_polling(30, true)) << "waiting for a reader";
  EXPECT_EQ(tool.finish(), 0);
  EXPECT_EQ(tool.errors(), "");
  EXPECT_EQ(tool.output(), output + closing);
}

// A standard output left non-blocking, whose reader takes a little at a
// time: each write that the pipe takes in part goes on where it stopped.
TEST_F(ConsolePosix, WritesEveryByteToASlowReaderOfANonBlockingPipe) {
  make_small_files();
  std::string answers = "a.bin\n", output = first + another;
  for (int i = 0; i < 3000; ++i) {
    answers += "y\nempty.bin\n";
    output += next + another;
  }
  write_file("s", answers + "n\n");
  int out[2];
  ASSERT_EQ(0, pipe(out));
  ASSERT_EQ(0, fcntl(out[1], F_SETFL, O_NONBLOCK));
  // A pipe of one page, so that each buffer the tool writes goes in parts.
  ASSERT_GE(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
  int answered = open("s", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(answered, 0);
  spawn_options in_own_session;
  in_own_session.new_session = true;
  pid_t child = spawn({quilvex_path()}, answered, out[1], 2, in_own_session);
  run_bound bound(child, run_seconds);
  close(answered);
  close(out[1]);
  std::string got;
  char chunk[3000];
  for (ssize_t count; (count = read(out[0], chunk, sizeof chunk)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    ASSERT_GT(count, 0);
    got.append(chunk, static_cast<std::size_t>(count));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  close(out[0]);
  EXPECT_EQ(wait_for_exit(child), 0);
  EXPECT_EQ(got.size(), output.size() + closing.size());
  EXPECT_TRUE(got == output + closing);
}

}  // namespace
