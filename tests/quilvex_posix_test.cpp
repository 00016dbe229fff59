// The built tool against what only POSIX systems have: FIFOs, devices, a
// full disk (/dev/full), and standard streams that a shell closes or points
// at the layout file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console_input.h"
#include "output_buffer.h"
#include "test_support.h"

namespace {

// A shell command's start that makes the tool meet `fault`, which
// tests/system_faults.cpp brings about. AddressSanitizer, where the tool
// has it, would insist on coming first.
// Why strace cannot count the tool's calls here, or nullptr where it can.
const char* why_strace_cannot_count();

std::string with_fault(const std::string& fault) {
  return "export ASAN_OPTIONS=verify_asan_link_order=0 "
         "LD_PRELOAD=" SYSTEM_FAULTS_PATH " QUILVEX_FAULT=" +
         fault + "; ";
}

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

  // A list longer than the buffer fails as soon as the buffer is written,
  // not at a later name: each line here takes 84 bytes.
  std::string long_name(70, 'n'), answers;
  write_file(long_name, "1");
  for (std::size_t i = 0; i < output_buffer::capacity / 84 + 10; ++i)
    answers += long_name + "\ny\n";
  result = run_quilvex({}, answers + "missing\nn\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "quilvex: cannot write \"out.xnq\": No space left on device\n");

  // Lines that fill the buffer to its last byte are not written yet: the
  // name after them fails first, and that is the failure reported. The
  // version line, lines of 80 bytes, and one line of the rest.
  std::size_t full_lines = (output_buffer::capacity - 6 - 14) / 80;
  std::string name66(66, 'x'),
      last_name((output_buffer::capacity - 6 - 14) % 80, 'y');
  ASSERT_FALSE(last_name.empty());
  write_file(name66, "");
  write_file(last_name, "");
  answers.clear();
  for (std::size_t i = 0; i < full_lines; ++i)
    answers += name66 + "\ny\n";
  result = run_quilvex({}, answers + last_name + "\ny\nmissing\nn\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "quilvex: cannot open \"missing\": No such file or directory\n");
  // Then the end line is the one that does not fit, and its write fails.
  result = run_quilvex({}, answers + last_name + "\nn\n");
  EXPECT_EQ(result.status, 1);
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
      // Only the three standard streams count: a shell's other descriptor
      // on out.xnq is no reason to refuse it.
      {"printf 'a.bin\\nn\\n' | \"$Q\" 3< out.xnq", 0,
       first + another + closing, "", a_layout},
      {"\"$Q\" < out.xnq", 1, "",
       "quilvex: cannot create \"out.xnq\": it is the tool's standard "
       "input\n",
       old_layout},
      {"printf 'a.bin\\nn\\n' | \"$Q\" 2>> out.xnq", 1, "", "",
       old_layout +
           "quilvex: cannot create \"out.xnq\": it is the tool's standard "
           "error\n"},
      {"\"$Q\" < /", 1, first, "quilvex: read error: Is a directory\n", ""},
      // What a shell's script shares with the tool.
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
      // A lock held by another program, which need not be quilvex.
      {"flock out.xnq sh -c 'printf \"a.bin\\nn\\n\" | \"$Q\"'", 1, "",
       "quilvex: cannot create \"out.xnq\": it is locked by another "
       "program\n",
       old_layout},
      {"ulimit -s 32 && \"$Q\" -v", 0, version_output, "", old_layout},
      {"ulimit -s 32 && printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      // out.xnq that leads to a device is written through, not refused as
      // the standard output that is the same device.
      {"rm out.xnq && ln -s /dev/null out.xnq && "
       "printf 'a.bin\\nn\\n' | \"$Q\" > /dev/null",
       0, "", "", ""},
      // A standard error whose reader has gone kills the tool by SIGPIPE
      // as it reports; out.xnq, more than a buffer's worth by then (38 KB),
      // has been emptied before.
      {"i=0; while [ $i -lt 2000 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
       "done > s && printf 'missing\\nn\\n' >> s && "
       "mkfifo p && exec 4<>p 5>p 4<&- && \"$Q\" < s > /dev/null 2>&5",
       141, "", "", ""},
      // A write cut short by the file size limit fails, never a cut layout.
      {"i=0; while [ $i -lt 500 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
       "done > s && printf 'a.bin\\nn\\n' >> s && "
       "trap '' XFSZ && ulimit -f 4 && \"$Q\" < s > /dev/null",
       1, "", "quilvex: cannot write \"out.xnq\": File too large\n", ""},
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

// A closed standard stream is filled with the null device; where there is
// none (a private mount namespace with an empty /dev), the tool stops
// before it touches anything.
TEST(QuilvexPosix, StopsWhenAClosedStreamCannotBeFilled) {
  scratch_directory scratch;
  write_file("out.xnq", old_layout);
  if (std::system("unshare -m true 2> /dev/null") != 0)
    GTEST_SKIP() << "no mount namespace can be made here (needs root)";
  run_result result = run_shell(
      "unshare -m sh -c 'mount -t tmpfs none /dev && exec \"$Q\" <&-'");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "quilvex: cannot open \"/dev/null\": No such file or directory\n");
  EXPECT_EQ(read_file("out.xnq"), old_layout);
}

// What some file systems do and this machine's do not, brought about by
// a preloaded library: no locks at all, flock() made of record locks,
// EAGAIN on a descriptor that is not in non-blocking mode, a standard
// input that cannot be repositioned, and a close of out.xnq that fails.
// The layout of `count` names of a.bin, one after the other.
std::string many_a_bins(int count) {
  std::string layout = "v1.00\n";
  char line[32];
  for (int i = 0; i <= count; ++i) {
    std::snprintf(line, sizeof line, "0x%08x,\"%s\"\n", 16 * i,
                  i < count ? "a.bin" : "");
    layout += line;
  }
  return layout;
}

TEST(QuilvexPosix, CopesWithFaultsThatOtherFileSystemsGive) {
  if (runs_under_emulator())
    GTEST_SKIP() << "a preloaded library reaches the emulator, not the tool";
  const struct {
    const char* fault;
    const char* command;
    int status;
    std::string output, errors, layout;
  } cases[] = {
      // No locks, however the file system says so: the layout is written
      // unlocked. Where flock() is made of record locks, it is written
      // under flock() alone.
      {"no-locks", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      {"no-locks-eopnotsupp", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      {"no-locks-enosys", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      {"no-locks-einval", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      {"flock-by-record-locks", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      // Reported at once, as cat does, not polled for ever: in blocking
      // mode, and from a regular file, which poll() cannot wait on.
      {"read-eagain", "timeout 10 \"$Q\" < s", 1, first,
       "quilvex: read error: Resource temporarily unavailable\n", ""},
      {"read-eagain-non-blocking", "timeout 10 \"$Q\" < s", 1, first,
       "quilvex: read error: Resource temporarily unavailable\n", ""},
      {"write-eagain", "timeout 10 \"$Q\" < s", 1, first + another,
       "quilvex: cannot write \"out.xnq\": Resource temporarily "
       "unavailable\n",
       ""},
      // A wait that fails is reported, not tried again for ever.
      {"poll-enomem", "printf 'a.bin\\nn\\n' | timeout 10 \"$Q\"", 1, first,
       "quilvex: read error: Cannot allocate memory\n", ""},
      // Nothing can be given back, and that is no failure.
      {"seek-espipe", "{ \"$Q\"; cat; } < s", 0, first + another + closing, "",
       a_layout},
      {"seek-einval", "{ \"$Q\"; cat; } < s", 0, first + another + closing, "",
       a_layout},
      // What was written may be lost: out.xnq is emptied by name...
      {"close-eio", "{ \"$Q\"; status=$?; cat; exit $status; } < s", 1,
       first + another + "rest\n",
       "quilvex: cannot write \"out.xnq\": Input/output error\n", ""},
      // ...but not once another program's file has taken its place. What
      // was read ahead is given back once.
      {"close-eio-replaced", "{ \"$Q\"; status=$?; cat; exit $status; } < s", 1,
       first + another + "rest\n",
       "quilvex: cannot write \"out.xnq\": Input/output error\n", "other's"},
      // ...nor made anew once another program has removed it.
      {"close-eio-removed", "\"$Q\" < s", 1, first + another,
       "quilvex: cannot write \"out.xnq\": Input/output error\n", "<none>"},
      // The status of out.xnq that cannot be had at the end is the
      // system's failure, not another program's change.
      {"stat-eio", "\"$Q\" < s", 1, first + another,
       "quilvex: cannot write \"out.xnq\": Input/output error\n", ""},
      // Reading back, closing a measured file and giving back input are
      // the system's calls too, and their failures the run's.
      {"read-back-eio", "\"$Q\" < s", 1, first + another,
       "quilvex: cannot read back \"out.xnq\": Input/output error\n", ""},
      {"close-input-eio", "\"$Q\" < s", 1, first + another,
       "quilvex: cannot close \"a.bin\": Input/output error\n", ""},
      // What was read ahead stays read: the input cannot be repositioned.
      {"seek-eio", "{ \"$Q\"; status=$?; cat; exit $status; } < s", 1,
       first + another, "quilvex: read error: Input/output error\n", ""},
      // A file that its mode lets the tool write but not read (as for
      // another user than root) is written, and not read back.
      {"open-rdwr-eacces", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
      // EWOULDBLOCK that outlasts any lease is reported, not waited on for
      // ever: past the lease-break-time that /proc gives (here 10 s, read
      // in base 10), not Linux's default of 45 s, which the time limit
      // would cut short.
      {"open-ewouldblock", "printf 'a.bin\\nn\\n' | timeout 14 \"$Q\"", 1,
       first,
       "quilvex: cannot open \"a.bin\": Resource temporarily unavailable\n",
       ""},
      // Each of many files waited out, with few descriptors to spare: a
      // wait leaves no descriptor behind.
      {"open-lease-each",
       "{ i=0; while [ $i -lt 40 ]; do printf 'a.bin\\ny\\n'; "
       "i=$((i + 1)); done; printf 'a.bin\\nn\\n'; } | "
       "(ulimit -n 24 && \"$Q\" > /dev/null)",
       0, "", "", many_a_bins(41)},
      // Where the kernel never breaks a lease, it is waited out however
      // long its holder keeps it, as a plain open waits.
      {"open-lease-unbroken", "printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
      // Writes cut short are taken up where they stopped, to the last byte.
      {"short-writes", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    write_file("s", "a.bin\nn\nrest\n");
    write_file("out.xnq", old_layout);
    write_file("other", "other's");
    run_result result = run_shell(with_fault(c.fault) + c.command);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(file_exists("out.xnq") ? read_file("out.xnq") : "<none>",
              c.layout);
  }
}

// Another program at out.xnq while the tool waits for an answer, more than
// a buffer of lines already written: whatever it did, the tool does not
// claim the layout it can no longer vouch for.
TEST(QuilvexPosix, ConfirmsTheLayoutBeforeTheClosingMessage) {
  const std::string changed =
      "quilvex: cannot write \"out.xnq\": changed by another program while it "
      "was written\n";
  const struct {
    const char* what;
    void (*meddle)();
    std::string layout;  // what out.xnq holds at the end
  } cases[] = {
      {"moved away, and another run writes a new one",
       [] {
         ASSERT_EQ(0, rename("out.xnq", "saved.xnq"));
         ASSERT_EQ(run_quilvex({}, "a.bin\nn\n").status, 0);
       },
       a_layout},
      {"removed", [] { ASSERT_EQ(0, unlink("out.xnq")); }, "<none>"},
      {"replaced by a link that leads through a file, not a folder",
       [] {
         ASSERT_EQ(0, unlink("out.xnq"));
         ASSERT_EQ(0, symlink("a.bin/x", "out.xnq"));
       },
       "<link to a.bin/x>"},
      {"emptied by a writer that ignores the lock",
       [] { ASSERT_EQ(0, truncate("out.xnq", 0)); }, ""},
      {"overwritten in place",
       [] {
         int layout = open("out.xnq", O_WRONLY);
         ASSERT_GE(layout, 0);
         ASSERT_EQ(2, pwrite(layout, "v2", 2, 0));
         close(layout);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    quilvex_process tool;
    std::string answers, asked = first;
    for (int i = 0; i < 2000; ++i) {
      answers += "a.bin\ny\n";
      asked += another + next;
    }
    tool.send(answers);
    ASSERT_TRUE(tool.wait_for_output_ending(asked, 10));
    struct stat info;
    ASSERT_EQ(0, stat("out.xnq", &info));
    ASSERT_GT(info.st_size, 0);  // a buffer of lines is on disk
    ASSERT_NO_FATAL_FAILURE(c.meddle());
    tool.send("a.bin\nn\n");
    EXPECT_EQ(tool.finish(), 1);
    EXPECT_EQ(tool.errors(), changed);
    EXPECT_FALSE(ends_with(tool.output(), closing));
    char target[64] = {};
    std::string left = !file_exists("out.xnq") ? "<none>"
                       : readlink("out.xnq", target, sizeof target - 1) > 0
                           ? "<link to " + std::string(target) + ">"
                           : read_file("out.xnq");
    EXPECT_EQ(left, c.layout);
    if (file_exists("saved.xnq")) {
      EXPECT_EQ(read_file("saved.xnq"), "");
    }
  }
}

// A writer that ignores the lock adds to out.xnq and then forbids cutting
// it (a memory file sealed against shrinking): the cut that would remove
// what it added fails, and that failure is reported.
TEST(QuilvexPosix, ReportsALayoutThatCannotBeCutBackAtTheEnd) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  int memory = memfd_create("layout", MFD_ALLOW_SEALING);
  ASSERT_GE(memory, 0);
  ASSERT_EQ(0, symlink(("/proc/" + std::to_string(getpid()) + "/fd/" +
                        std::to_string(memory))
                           .c_str(),
                       "out.xnq"));
  quilvex_process tool;
  ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
  tool.send("a.bin\n");
  ASSERT_TRUE(tool.wait_for_output_ending(another, 10));
  ASSERT_EQ(4, pwrite(memory, "junk", 4, 1000));
  ASSERT_EQ(0, fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK));
  tool.send("n\n");
  EXPECT_EQ(tool.finish(), 1);
  EXPECT_EQ(tool.errors(),
            "quilvex: cannot write \"out.xnq\": Operation not permitted\n");
  close(memory);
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

  // A reader already waiting in open() is not let go before the layout is
  // written: it gets all of it, every time. The tool starts once the
  // reader waits in open(), as the kernel tells, or after 5 s; the reader
  // is stopped if the tool fails.
  const std::string waiting_reader =
      "(exec cat out.xnq > got 2>&1) & reader=$!; i=0; "
      "while [ $i -lt 500 ] && "
      "[ \"$(cat /proc/$reader/wchan 2>/dev/null)\" != wait_for_partner ]; "
      "do sleep 0.01; i=$((i + 1)); done; printf 'a.bin\\nn\\n' | ";
  const std::string stop_reader =
      " > /dev/null; status=$?; [ $status = 0 ] || kill $reader; wait; ";
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    result = run_shell(waiting_reader + "timeout 10 \"$Q\"" + stop_reader +
                       "exit $status");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file("got"), a_layout);
  }
  // The race above is won or lost in microseconds: the cause, an open for
  // reading that would let the reader go, is looked for too.
  if (std::system("command -v strace > /dev/null") != 0 ||
      runs_under_emulator())
    return;
  result = run_shell(waiting_reader +
                     "ASAN_OPTIONS=detect_leaks=0 strace -o trace -e "
                     "trace=open,openat \"$Q\"" +
                     stop_reader + "grep -c 'out\\.xnq\", O_RDWR' trace");
  EXPECT_EQ(result.output, "0\n");
  EXPECT_EQ(read_file("got"), a_layout);
}

// Starts another program that opens each of `files` and takes a lease of
// the kind `kinds` gives for it (F_RDLCK or F_WRLCK), with SIGIO, which
// tells that a lease is being broken, blocked for sigtimedwait(); it then
// runs `hold` on the descriptors and exits with what that returns. Gives
// its process id, or -1 where this file system has no leases.
template <typename Hold>
pid_t start_lease_holder(const std::vector<const char*>& files,
                         const std::vector<int>& kinds, Hold hold) {
  int ready[2];
  EXPECT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    sigset_t lease_broken;
    sigemptyset(&lease_broken);
    sigaddset(&lease_broken, SIGIO);
    sigprocmask(SIG_BLOCK, &lease_broken, nullptr);
    std::vector<int> held;
    bool leased = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      held.push_back(open(files[i], O_RDONLY | O_CLOEXEC));
      leased = leased && fcntl(held.back(), F_SETLEASE, kinds[i]) == 0;
    }
    char answer = leased ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    _exit(leased ? hold(held) : 0);
  }
  char leased = 0;
  EXPECT_EQ(1, read(ready[0], &leased, 1));
  close(ready[0]);
  close(ready[1]);
  if (leased == 'y') return child;
  waitpid(child, nullptr, 0);
  return -1;
}

// In a lease holder: waits up to 10 s for a lease to be broken.
bool lease_broken() {
  sigset_t lease_broken;
  sigemptyset(&lease_broken);
  sigaddset(&lease_broken, SIGIO);
  struct timespec patience = {10, 0};
  return sigtimedwait(&lease_broken, nullptr, &patience) == SIGIO;
}

// Another program's lease (Samba's oplocks and the NFS server's
// delegations are leases) is waited out, as a plain open waits: the
// holder is told to give it up, and the tool goes on once it has. Here
// the holder has a read lease on out.xnq, which the tool's writing breaks,
// and a write lease on a.bin, which its reading breaks.
TEST(QuilvexPosix, WaitsOutAnotherProgramsLease) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  write_file("out.xnq", old_layout);
  pid_t holder = start_lease_holder(
      {"out.xnq", "a.bin"}, {F_RDLCK, F_WRLCK}, [](std::vector<int>& held) {
        // Counts the leases given up while the tool still waited for them,
        // its layout not yet written.
        int waited = 0;
        while (waited < 2 && lease_broken()) {
          // A lease being broken says what it is to become. One lease is
          // given up a wake-up: the tool, let go, may break the second
          // before this loop looks at it.
          for (std::size_t i = 0; i < held.size(); ++i) {
            int lease = held[i] < 0 ? -1 : fcntl(held[i], F_GETLEASE);
            if (lease == (i == 0 ? F_UNLCK : F_RDLCK)) {
              if (read_file("out.xnq") != a_layout) ++waited;
              fcntl(held[i], F_SETLEASE, F_UNLCK);
              close(held[i]);
              held[i] = -1;
              break;
            }
          }
        }
        return waited;
      });
  if (holder < 0) GTEST_SKIP() << "this file system has no leases";
  run_result result = run_shell("printf 'a.bin\\nn\\n' | timeout 60 \"$Q\"");
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(read_file("out.xnq"), a_layout);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "leases given up while the tool waited";
}

// The kernel's lease-break-time, set for a test and put back after it.
class lease_break_time {
 public:
  explicit lease_break_time(const std::string& seconds) {
    std::ifstream in(path);
    std::getline(in, old_);
    set_ = !old_.empty() && write_setting(seconds);
  }
  ~lease_break_time() {
    if (set_) write_setting(old_);
  }
  lease_break_time(const lease_break_time&) = delete;
  lease_break_time& operator=(const lease_break_time&) = delete;
  bool set() const { return set_; }

 private:
  static constexpr const char* path = "/proc/sys/fs/lease-break-time";
  static bool write_setting(const std::string& seconds) {
    std::ofstream out(path);
    out << seconds << "\n";
    out.close();
    return static_cast<bool>(out);
  }
  std::string old_;
  bool set_ = false;
};

// A lease whose holder never gives it up is waited out until the kernel
// breaks it, after its lease-break-time (here 2 s), and no longer: within
// a pause of that, and sleeping, not spinning, meanwhile.
TEST(QuilvexPosix, WaitsOutALeaseThatItsHolderNeverGivesUp) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  lease_break_time short_break("2");
  if (!short_break.set())
    GTEST_SKIP() << "lease-break-time cannot be set here (needs root)";
  bool strace = why_strace_cannot_count() == nullptr;
  for (bool traced : {false, true}) {
    if (traced && !strace) continue;
    SCOPED_TRACE(traced ? "traced" : "timed");
    write_file("out.xnq", "");
    pid_t holder =
        start_lease_holder({"a.bin"}, {F_WRLCK}, [](std::vector<int>&) {
          for (;;)
            pause();
          return 0;
        });
    if (holder < 0) GTEST_SKIP() << "this file system has no leases";
    auto start = std::chrono::steady_clock::now();
    run_result result = run_shell(
        std::string(traced ? "ASAN_OPTIONS=detect_leaks=0 strace -f -o trace "
                             "-e trace=nanosleep,clock_nanosleep "
                           : "") +
        "sh -c 'printf \"a.bin\\nn\\n\" | timeout 30 \"$Q\"'");
    std::chrono::duration<double> waited =
        std::chrono::steady_clock::now() - start;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file("out.xnq"), a_layout);
    if (traced) {
      int sleeps = 0;
      std::ifstream trace("trace");
      for (std::string line; std::getline(trace, line);)
        sleeps += line.find("nanosleep(") != std::string::npos;
      // Pauses that double up to 64 ms: some 35 in 2 s, not 2,000.
      EXPECT_GE(sleeps, 10);
      EXPECT_LE(sleeps, 100);
    } else {
      EXPECT_GE(waited.count(), 1.5) << "the lease held the tool up";
      EXPECT_LE(waited.count(), 5.0) << "and let it go once broken";
    }
  }
}

// A lease's holder that puts a FIFO in the leased file's place before it
// gives the lease up: the tool, waiting on the file, then meets the FIFO
// as it meets any, and is not held up by it.
TEST(QuilvexPosix, WaitsOutALeaseWithoutWaitingOnAFifoPutInItsPlace) {
  const struct {
    const char* leased;
    std::string errors;
  } cases[] = {
      {"out.xnq",
       "quilvex: cannot create \"out.xnq\": it is a FIFO that nobody reads\n"},
      {"a.bin",
       "quilvex: cannot measure \"a.bin\": not a regular file or block "
       "device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leased);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    write_file("out.xnq", old_layout);
    ASSERT_EQ(0, mkfifo("fifo", 0644));
    const char* leased = c.leased;
    pid_t holder = start_lease_holder({leased}, {F_WRLCK},
                                      [leased](std::vector<int>& held) {
                                        if (!lease_broken()) return 1;
                                        // Renamed first, so that the file is
                                        // never free while it has the name.
                                        if (rename("fifo", leased) != 0)
                                          return 2;
                                        fcntl(held[0], F_SETLEASE, F_UNLCK);
                                        return 0;
                                      });
    if (holder < 0) GTEST_SKIP() << "this file system has no leases";
    run_result result = run_shell("printf 'a.bin\\nn\\n' | timeout 60 \"$Q\"");
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the holder's lease was broken, and the FIFO put in place";
    EXPECT_EQ(result.status, 1) << "124: it waited on the FIFO";
    EXPECT_EQ(result.errors, c.errors);
  }
}

// Other programs' locks on out.xnq keep the tool out, whichever kind they
// take, flock() or a POSIX record lock, and the file is left as it was.
TEST(QuilvexPosix, RefusesALayoutFileThatAnotherProgramHasLocked) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  const struct {
    const char* what;
    int operation;  // for lockf() or flock()
    bool record_lock;
    const char* fault;  // what the tool's file system lacks, if anything
  } holders[] = {
      {"flock()", LOCK_EX, false, nullptr},
      {"a shared flock()", LOCK_SH, false, nullptr},
      {"lockf()", F_LOCK, true, nullptr},
      {"lockf() on the first 4 bytes alone", F_TLOCK, true, nullptr},
      {"a shared record lock", F_RDLCK, true, nullptr},
      {"flock(), where record locks are not to be had", LOCK_EX, false,
       "no-record-locks"},
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.what);
    // A preloaded library would reach the emulator, not the tool.
    if (holder.fault && runs_under_emulator()) continue;
    write_file("out.xnq", old_layout);
    int ready[2], done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Another program: it holds its lock until its parent is done.
      int held = open("out.xnq", O_RDWR);
      struct flock shared = {};
      shared.l_type = F_RDLCK;
      bool locked =
          held >= 0 &&
          (!holder.record_lock           ? flock(held, holder.operation) == 0
           : holder.operation == F_LOCK  ? lockf(held, F_LOCK, 0) == 0
           : holder.operation == F_TLOCK ? lockf(held, F_TLOCK, 4) == 0
                                         : fcntl(held, F_SETLK, &shared) == 0);
      char answer = locked ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      (void)!read(done[0], &answer, 1);
      _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(1, read(ready[0], &locked, 1));
    ASSERT_EQ(locked, 'y');
    run_result result =
        run_shell((holder.fault ? with_fault(holder.fault) : "") +
                  "printf 'a.bin\\nn\\n' | \"$Q\"");
    (void)!write(done[1], "x", 1);
    int status;
    waitpid(child, &status, 0);
    for (int end : {ready[0], ready[1], done[0], done[1]})
      close(end);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              "quilvex: cannot create \"out.xnq\": it is locked by another "
              "program\n");
    EXPECT_EQ(read_file("out.xnq"), old_layout);
  }
}

// A file is out.xnq only if it is on out.xnq's file system too: two fresh
// tmpfs mounts number their first files alike, and the one on the other
// mount is measured.
TEST(QuilvexPosix, MeasuresAFileOnAnotherFileSystemWithTheLayoutsNumber) {
  if (std::system("unshare -m true 2> /dev/null") != 0)
    GTEST_SKIP() << "no mount namespace can be made here (needs root)";
  scratch_directory scratch;
  ASSERT_EQ(0, mkdir("here", 0755));
  ASSERT_EQ(0, mkdir("there", 0755));
  run_result result = run_shell(
      "unshare -m sh -c 'mount -t tmpfs none here && "
      "mount -t tmpfs none there && printf 0123456789abcdef > there/x.bin && "
      "cd here && printf \"../there/x.bin\\nn\\n\" | \"$Q\" > /dev/null && "
      "ls -i out.xnq ../there/x.bin && cat out.xnq'");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  std::istringstream listed(result.output);
  std::string layout_number, layout_name, other_number, other_name;
  listed >> other_number >> other_name >> layout_number >> layout_name;
  ASSERT_EQ(other_name, "../there/x.bin") << result.output;
  ASSERT_EQ(layout_number, other_number) << "the mounts number files apart";
  EXPECT_TRUE(ends_with(
      result.output, "v1.00\n0x00000000,\"../there/x.bin\"\n0x00000010,\"\"\n"))
      << result.output;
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

// Standard streams left non-blocking by a program run before are waited
// on: an answer that comes late is taken as soon as it comes, the tool
// asleep in poll() while it does not, never spinning, and a reader slower
// than 5000 prompts gets all of them once.
TEST(QuilvexPosix, WaitsOnStreamsLeftNonBlocking) {
  if (runs_under_emulator())
    GTEST_SKIP() << "the emulator's wait is not the tool's";
  scratch_directory scratch;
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
TEST(QuilvexPosix, WritesEveryByteToASlowReaderOfANonBlockingPipe) {
  scratch_directory scratch;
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
  std::string tool = quilvex_path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int answered = open("s", O_RDONLY);
    if (answered < 0 || dup2(answered, 0) < 0 || dup2(out[1], 1) < 0)
      _exit(126);
    close(out[0]);
    execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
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
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got.size(), output.size() + closing.size());
  EXPECT_TRUE(got == output + closing);
}

// An ordinary user whose out.xnq its mode lets be written but not read:
// the layout is written all the same, and only its name checked at the
// end. The one descriptor it has is in blocking mode, where a file system
// that honours the mode on regular files would give EAGAIN.
TEST(QuilvexPosix, WritesALayoutFileThatItsOwnerMayNotRead) {
  if (geteuid() != 0)
    GTEST_SKIP() << "runs the tool as another user, which needs root";
  if (std::system("command -v setpriv > /dev/null") != 0)
    GTEST_SKIP() << "setpriv is not installed";
  if (run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups "
                "test -x \"$Q\"")
          .status != 0)
    GTEST_SKIP() << "another user cannot run the tool where it is built";
  // A preloaded library would reach the emulator, not the tool.
  std::vector<std::string> preludes = {""};
  if (!runs_under_emulator())
    preludes.push_back(with_fault("non-blocking-eagain"));
  for (const std::string& prelude : preludes) {
    SCOPED_TRACE(prelude);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    write_file("out.xnq", old_layout);
    ASSERT_EQ(0, chown("out.xnq", 65534, 65534));
    ASSERT_EQ(0, chmod("out.xnq", 0200));
    run_result result =
        run_shell(prelude +
                  "printf 'a.bin\\nn\\n' | setpriv --reuid=65534 --regid=65534 "
                  "--clear-groups \"$Q\"");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file("out.xnq"), a_layout);
  }
}

// A FIFO reader that comes late still gets the whole layout, however long.
TEST(QuilvexPosix, WritesAWholeLayoutToAFifoReaderThatReadsLate) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  ASSERT_EQ(0, mkfifo("out.xnq", 0644));
  // Not inherited: the tool's only reader is this one.
  int reader = open("out.xnq", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string answers, expected = "v1.00\n";
  for (std::uint32_t i = 0; i < 5000; ++i) {
    answers += "a.bin\ny\n";
    char line[32];
    std::snprintf(line, sizeof line, "0x%08x,\"a.bin\"\n", i * 16);
    expected += line;
  }
  answers += "a.bin\nn\n";
  expected += "0x00013880,\"a.bin\"\n0x00013890,\"\"\n";
  std::string layout;
  std::thread late_reader([&] {
    // Late: only once the tool has filled the FIFO, which it must then
    // wait on, with more than a pipe's worth of layout still to write.
    int pending = 0;
    for (int waited_ms = 0; waited_ms < 30000; ++waited_ms) {
      if (ioctl(reader, FIONREAD, &pending) == 0 &&
          pending > fcntl(reader, F_GETPIPE_SZ) / 2)
        break;
      usleep(1000);
    }
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    char chunk[4096];
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
      layout.append(chunk, static_cast<std::size_t>(got));
  });
  run_result result = run_quilvex({}, answers);
  late_reader.join();
  close(reader);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(layout, expected);
}

// out.xnq as what a layout cannot be made in: a socket, and a file that
// may not be cut (a sealed memory file, through /proc).
TEST(QuilvexPosix, ReportsALayoutFileThatCannotBeMadeOrEmptied) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "out.xnq");
  ASSERT_EQ(
      0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  run_result result = run_quilvex({}, "a.bin\nn\n");
  close(listener);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "quilvex: cannot create \"out.xnq\": No such device or address\n");
  ASSERT_EQ(0, unlink("out.xnq"));

  int sealed = memfd_create("layout", MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(write(sealed, old_layout.data(), old_layout.size()),
            static_cast<ssize_t>(old_layout.size()));
  ASSERT_EQ(0, fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK));
  ASSERT_EQ(0, symlink(("/proc/self/fd/" + std::to_string(sealed)).c_str(),
                       "out.xnq"));
  result = run_shell("printf 'a.bin\\nn\\n' | \"$Q\"");
  close(sealed);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            "quilvex: cannot create \"out.xnq\": Operation not permitted\n");
}

// out.xnq is made as other files are: 0666 less the umask.
TEST(QuilvexPosix, CreatesTheLayoutFileWithTheUmasksMode) {
  const struct {
    const char* umask;
    unsigned mode;
  } cases[] = {{"027", 0640}, {"002", 0664}, {"000", 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    run_result result = run_shell(std::string("umask ") + c.umask +
                                  " && printf 'a.bin\\nn\\n' | \"$Q\" > "
                                  "/dev/null");
    EXPECT_EQ(result.status, 0);
    struct stat info;
    ASSERT_EQ(0, stat("out.xnq", &info));
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

// An out.xnq that is a symbolic link is written through, as other tools
// write through one: the file it points to gets the layout, made if it is
// not there yet, and the link stays a link.
TEST(QuilvexPosix, WritesThroughALayoutFileThatIsASymbolicLink) {
  for (bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "to a file" : "to no file yet");
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    ASSERT_EQ(0, mkdir("kept", 0755));
    if (target_exists) write_file("kept/layout", old_layout);
    ASSERT_EQ(0, symlink("kept/layout", "out.xnq"));
    run_result result = run_shell("printf 'a.bin\\nn\\n' | \"$Q\"");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file("kept/layout"), a_layout);
    struct stat info;
    ASSERT_EQ(0, lstat("out.xnq", &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
  }
}

// Under any limit on address space from the loader's minimum up, the tool
// either works or reports that it has no memory: it never aborts, and
// never leaves a partial layout.
TEST(QuilvexPosix, ReportsMemoryThatRunsOut) {
  if (runs_under_emulator())
    GTEST_SKIP()
        << "the emulator needs more address space than the limits leave";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                  "such limit allows";
#endif
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  bool worked = false, ran_out = false;
  // A build for coverage needs memory to write its counts as it ends: only
  // the faults below run there.
  int most = built_for_coverage() ? 0 : 8000;
  for (int limit = 1000; limit <= most; limit += 40) {
    SCOPED_TRACE(limit);
    write_file("out.xnq", old_layout);
    run_result result =
        run_shell("printf 'a.bin\\nn\\n' > s && (ulimit -v " +
                  std::to_string(limit) + " && exec \"$Q\" < s)");
    if (result.status == 127) {  // the loader's own failure
      ASSERT_FALSE(worked || ran_out) << result.errors;
      continue;
    }
    if (result.status == 1) {
      ran_out = true;
      EXPECT_EQ(result.errors,
                "quilvex: cannot allocate a buffer: Cannot allocate memory\n");
      std::string layout = read_file("out.xnq");
      EXPECT_TRUE(layout == "" || layout == old_layout) << layout;
    } else {
      ASSERT_EQ(result.status, 0) << result.errors;
      worked = true;
      EXPECT_EQ(read_file("out.xnq"), a_layout);
    }
  }
  EXPECT_TRUE(worked || built_for_coverage());

  // Whichever of the three buffers cannot be had, the console's, the
  // input's or the layout's, the run says so.
  write_file("s", "a.bin\nn\n");
  for (const char* fault : {"no-memory-1", "no-memory-2", "no-memory-3"}) {
    SCOPED_TRACE(fault);
    write_file("out.xnq", old_layout);
    run_result result = run_shell(
        std::string("LD_PRELOAD=" MEMORY_FAULTS_PATH " QUILVEX_FAULT=") +
        fault + " \"$Q\" < s");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "quilvex: cannot allocate a buffer: Cannot allocate memory\n");
    std::string layout = read_file("out.xnq");
    EXPECT_TRUE(layout == "" || layout == old_layout) << layout;
  }
}

// Why strace cannot count the tool's calls here, or nothing.
const char* why_strace_cannot_count() {
  if (runs_under_emulator())
    return "strace would see the emulator's calls, not the tool's";
  if (std::system("command -v strace > /dev/null") != 0)
    return "strace is not installed";
  return nullptr;
}

// A long script and a long layout take a handful of system calls, not one
// per line: the tool's buffers are full-sized.
TEST(QuilvexPosix, ReadsAndWritesInBufferfuls) {
  if (const char* why = why_strace_cannot_count()) GTEST_SKIP() << why;
  scratch_directory scratch;
  // Enough names for more than two buffers of layout lines (84 bytes a
  // line), of answers (73 bytes a name) and of prompts (80 bytes a name).
  std::string name(70, 'n');
  write_file(name, "1");
  const std::size_t names = 2 * output_buffer::capacity / 73 + 1;
  std::string answers;
  for (std::size_t i = 0; i < names; ++i)
    answers += name + "\ny\n";
  write_file("answers", answers + name + "\nn\n");
  run_result result = run_shell(
      // LeakSanitizer, where the tool has it, cannot work under strace.
      "ASAN_OPTIONS=detect_leaks=0 strace -y -o trace -e trace=read,write "
      "\"$Q\" < answers > /dev/null "
      "&& grep -c '^read(0<' trace && grep -v '\\.gcda>' trace | "
      "grep -c '^write(1<' && grep -c '^write([0-9]*<[^>]*/out.xnq>' trace");
  ASSERT_EQ(result.status, 0) << result.errors;
  int reads = 0, console_writes = 0, layout_writes = 0;
  std::istringstream counts(result.output);
  counts >> reads >> console_writes >> layout_writes;
  // A read per buffer of answers, and the end; a write per buffer of
  // prompts, and the console is flushed before each read too; a write per
  // buffer of layout.
  const int most_reads =
      static_cast<int>(73 * names / console_input::capacity) + 3;
  EXPECT_GE(reads, 2);
  EXPECT_LE(reads, most_reads);
  EXPECT_GE(console_writes, 2);
  EXPECT_LE(
      console_writes,
      static_cast<int>(80 * names / output_buffer::capacity) + 2 + most_reads);
  EXPECT_GE(layout_writes, 2);
  EXPECT_LE(layout_writes,
            static_cast<int>(84 * names / output_buffer::capacity) + 2);
}

// A file costs four system calls, whatever else a run costs: its open, its
// status, the seek to its end and its close. Counted as the difference
// between a run of 10 names and one of 110, both well within a buffer.
TEST(QuilvexPosix, MeasuresEachFileInFourSystemCalls) {
  if (const char* why = why_strace_cannot_count()) GTEST_SKIP() << why;
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  int calls[2] = {};
  for (int run = 0; run < 2; ++run) {
    std::size_t names = run == 0 ? 10 : 110;
    std::string answers;
    for (std::size_t i = 1; i < names; ++i)
      answers += "a.bin\ny\n";
    write_file("answers", answers + "a.bin\nn\n");
    run_result result = run_shell(
        "ASAN_OPTIONS=detect_leaks=0 strace -o trace \"$Q\" < answers > "
        "/dev/null && grep -vc '^+++ ' trace");
    ASSERT_EQ(result.status, 0) << result.errors;
    calls[run] = std::stoi(result.output);
  }
  EXPECT_EQ(calls[1] - calls[0], 4 * 100);
}

// What strace shows of a run's descriptors: whether a call was made on a
// descriptor that was not open or with a buffer that is not there, whether
// standard input was closed, and which files opened by name were still
// open when the tool wrote its message on standard error, and when it
// ended.
struct descriptor_use {
  std::vector<std::string> bad_calls;
  std::vector<std::string> open_at_message;
  std::vector<std::string> open_at_end;
};

descriptor_use read_descriptor_use(const std::string& trace_name) {
  descriptor_use use;
  std::istringstream trace(read_file(trace_name));
  std::map<int, std::string> open_files;  // opened by a relative name
  bool message_seen = false;
  auto names = [&] {
    std::vector<std::string> listed;
    for (const auto& [descriptor, name] : open_files)
      listed.push_back(std::to_string(descriptor) + " " + name);
    return listed;
  };
  for (std::string line; std::getline(trace, line);) {
    if (line.find("EBADF") != std::string::npos ||
        line.find("EFAULT") != std::string::npos ||
        line.rfind("close(0)", 0) == 0)
      use.bad_calls.push_back(line);
    if (line.rfind("openat(AT_FDCWD, \"", 0) == 0 &&
        line.compare(18, 1, "/") != 0) {
      std::size_t result = line.rfind("= ");
      int descriptor = std::atoi(line.c_str() + result + 2);
      if (descriptor >= 0)
        open_files[descriptor] = line.substr(17, line.find('"', 18) - 16);
    } else if (line.rfind("close(", 0) == 0) {
      open_files.erase(std::atoi(line.c_str() + 6));
    } else if (line.rfind("write(2, \"quilvex:", 0) == 0 && !message_seen) {
      message_seen = true;
      use.open_at_message = names();
    }
  }
  use.open_at_end = names();
  return use;
}

// Whatever the run comes to, every file it opened is closed before it
// reports, and before it ends; no call is made on a descriptor already
// closed, nor with a buffer that could not be had; standard input is not
// closed for whoever reads it next.
TEST(QuilvexPosix, GivesUpEveryDescriptorBeforeItReports) {
  if (const char* why = why_strace_cannot_count()) GTEST_SKIP() << why;
  bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
  sanitized = true;
#endif
  const struct {
    const char* what;
    std::string command;  // $S: strace, to come before the tool
    int status;
  } cases[] = {
      {"a complete layout", "$S \"$Q\" < s > /dev/null", 0},
      {"a file past the format's limit, refused while open",
       "$S \"$Q\" < big > /dev/null", 1},
      {"a name that is missing", "$S \"$Q\" < m > /dev/null", 1},
      {"out.xnq refused as the standard output", "$S \"$Q\" < s > out.xnq", 1},
      {"out.xnq locked by another program",
       "flock -n out.xnq sh -c 'touch locked; exec sleep 30' > /dev/null 2>&1 "
       "& while [ ! -e locked ]; do sleep 0.01; done; "
       "$S \"$Q\" < s > /dev/null; status=$?; kill $!; exit $status",
       1},
      {"no memory for the input's buffer",
       "$S -E LD_PRELOAD=" MEMORY_FAULTS_PATH
       " -E QUILVEX_FAULT=no-memory-2 \"$Q\" < s > /dev/null",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (sanitized && c.command.find("LD_PRELOAD") != std::string::npos)
      continue;
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    make_sparse_file("three-gib", 3ull << 30);
    write_file("s", "a.bin\ny\na.bin\nn\n");
    write_file("big", "three-gib\ny\nthree-gib\nn\n");
    write_file("m", "a.bin\ny\nmissing\nn\n");
    write_file("out.xnq", old_layout);
    run_result result = run_shell(
        "export ASAN_OPTIONS=detect_leaks=0 "
        "S='strace -qq -e trace=%desc,%file -o trace'; " +
        c.command);
    EXPECT_EQ(result.status, c.status) << result.errors;
    descriptor_use use = read_descriptor_use("trace");
    EXPECT_EQ(use.bad_calls, std::vector<std::string>());
    if (c.status != 0) {
      EXPECT_EQ(use.open_at_message, std::vector<std::string>());
    }
    EXPECT_EQ(use.open_at_end, std::vector<std::string>());
  }
}

// The controlling terminal of process `pid` as /proc/PID/stat tells it:
// its device number, 0 for none, -1 when it cannot be read.
long controlling_terminal(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string state;
  long parent, group, session, terminal;
  if (!(fields >> state >> parent >> group >> session >> terminal)) return -1;
  return terminal;
}

// Whether process `pid` waits in a read of its standard input, as
// /proc/PID/syscall tells.
bool reads_standard_input(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptor;
  return syscall >> number >> descriptor && number == SYS_read &&
         descriptor == "0x0";
}

// A terminal of its own, its controller's end: `*name` is the name of the
// end that a program reads and writes.
int open_terminal(std::string* name) {
  int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(controller, 0);
  EXPECT_EQ(0, grantpt(controller));
  EXPECT_EQ(0, unlockpt(controller));
  *name = ptsname(controller);
  return controller;
}

// The bytes that process `pid` has read so far, as /proc/PID/io counts
// them.
long long bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long count = -1;
  io >> field >> count;
  return count;
}

// A terminal's name typed by a user whose session has no controlling
// terminal (a program started by a daemon or a job, its input a terminal
// opened without taking it): the name is refused, and the terminal never
// becomes the tool's controlling terminal, whose hang-up would end it.
TEST(QuilvexPosix, NeverTakesANamedTerminalForItsOwn) {
  if (runs_under_emulator())
    GTEST_SKIP() << "the emulator's calls are not the tool's";
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  std::string input_name, named;
  int input = open_terminal(&input_name);
  int other = open_terminal(&named);
  const std::string tool = quilvex_path();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (setsid() < 0) _exit(126);
    int typed = open(input_name.c_str(), O_RDWR | O_NOCTTY);
    if (typed < 0 || dup2(typed, 0) < 0 || dup2(null, 1) < 0 ||
        dup2(null, 2) < 0)
      _exit(126);
    execl(tool.c_str(), "quilvex", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits until the tool waits in a read that has read `at_least` bytes
  // more than it had at `base`.
  auto waits_having_read = [&](long long base, std::size_t at_least) {
    for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
      if (bytes_read(child) >= base + static_cast<long long>(at_least) &&
          reads_standard_input(child))
        return true;
      usleep(1000);
    }
    return false;
  };
  ASSERT_TRUE(waits_having_read(0, 0));
  long long before = bytes_read(child);
  const std::string line = named + "\n";
  EXPECT_EQ(static_cast<ssize_t>(line.size()),
            write(input, line.data(), line.size()));
  // Refused and asked again: the tool has read the name, and waits in its
  // next read.
  bool asked_again = waits_having_read(before, line.size());
  EXPECT_TRUE(asked_again);
  EXPECT_EQ(controlling_terminal(child), 0);
  const std::string script = "a.bin\nn\n";
  EXPECT_EQ(static_cast<ssize_t>(script.size()),
            write(input, script.data(), script.size()));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file("out.xnq"), a_layout);
  close(input);
  close(other);
}

// A name is bytes on POSIX: one that ends inside a UTF-8 character, as a
// name cut at 79 bytes may, still names its file.
TEST(QuilvexPosix, MeasuresAFileWhoseNameEndsInsideACharacter) {
  scratch_directory scratch;
  write_file("x\xc3", a_bin_bytes);
  run_result result = run_quilvex({}, "x\xc3\nn\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"x\xc3\"\n0x00000010,\"\"\n");
}

// Standard error closed at start, and out.xnq a FIFO, which is opened once
// only: the descriptor that standard error leaves free is kept from it, so
// the layout is not taken for standard error and refused.
TEST(QuilvexPosix, KeepsAClosedStandardErrorFromTheLayoutFile) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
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

// Many files named from a script, under a low limit on open files: each
// is closed before the next is opened.
TEST(QuilvexPosix, KeepsOneInputFileOpenAtATime) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  run_result result = run_shell(
      "i=0; while [ $i -lt 31 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
      "done > s && printf 'a.bin\\nn\\n' >> s && "
      "ulimit -n 16 && \"$Q\" < s > /dev/null && tail -n 1 out.xnq");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, "0x00000200,\"\"\n");
}

}  // namespace
