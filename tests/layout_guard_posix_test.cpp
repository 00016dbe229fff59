// The layout file on POSIX systems: a full disk, standard streams that a
// shell points at it, other programs that lock it, change it or forbid it
// to be cut, and the modes and links it comes with.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output_buffer.h"
#include "test_support.h"
#include "test_support_posix.h"

namespace {

// Each test runs in a scratch directory of its own, which holds a.bin.
using LayoutGuardPosix = in_scratch_with_a_bin;

TEST_F(LayoutGuardPosix, ReportsALayoutFileThatCannotBeWritten) {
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

// Standard streams closed, or pointed at out.xnq itself, as a shell leaves
// them. A closed stream stays unusable, so out.xnq never takes its place;
// out.xnq as a standard stream is refused and left as it is.
TEST_F(LayoutGuardPosix, NeverWritesTheLayoutThroughAStandardStream) {
  const shell_case cases[] = {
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
      // out.xnq that leads to a device is written through, not refused as
      // the standard output that is the same device.
      {"rm out.xnq && ln -s /dev/null out.xnq && "
       "printf 'a.bin\\nn\\n' | \"$Q\" > /dev/null",
       0, "", "", ""},
  };
  for (const shell_case& c : cases)
    expect_shell_case(c);
}

// A write cut short by the file size limit fails, never a cut layout.
TEST_F(LayoutGuardPosix, ReportsALayoutCutShortByTheFileSizeLimit) {
  expect_shell_case(
      {"i=0; while [ $i -lt 500 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
       "done > s && printf 'a.bin\\nn\\n' >> s && "
       "trap '' XFSZ && ulimit -f 4 && \"$Q\" < s > /dev/null",
       1, "", "quilvex: cannot write \"out.xnq\": File too large\n", ""});
}

// Another program at out.xnq while the tool waits for an answer, more than
// a buffer of lines already written: whatever it did, the tool does not
// claim the layout it can no longer vouch for.
TEST_F(LayoutGuardPosix, ConfirmsTheLayoutBeforeTheClosingMessage) {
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
TEST_F(LayoutGuardPosix, ReportsALayoutThatCannotBeCutBackAtTheEnd) {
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

// Other programs' locks on out.xnq keep the tool out, whichever kind they
// take, flock() or a POSIX record lock, and the file is left as it was.
TEST_F(LayoutGuardPosix, RefusesALayoutFileThatAnotherProgramHasLocked) {
  // Refused before anything is asked, and the file left as it was.
  auto expect_refused = [](const run_result& result) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              "quilvex: cannot create \"out.xnq\": it is locked by another "
              "program\n");
    EXPECT_EQ(read_file("out.xnq"), old_layout);
  };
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
    // Another program: it holds its lock until the test is done.
    int done[2];
    ASSERT_EQ(0, pipe(done));
    pid_t child = start_holder(
        [&] {
          int held = open("out.xnq", O_RDWR);
          struct flock shared = {};
          shared.l_type = F_RDLCK;
          return held >= 0 &&
                 (!holder.record_lock ? flock(held, holder.operation) == 0
                  : holder.operation == F_LOCK ? lockf(held, F_LOCK, 0) == 0
                  : holder.operation == F_TLOCK
                      ? lockf(held, F_TLOCK, 4) == 0
                      : fcntl(held, F_SETLK, &shared) == 0);
        },
        [&] {
          char answer;
          (void)!read(done[0], &answer, 1);
          return 0;
        });
    ASSERT_GE(child, 0) << "the lock was not taken";
    run_result result =
        run_shell((holder.fault ? with_fault(holder.fault) : "") +
                  "printf 'a.bin\\nn\\n' | \"$Q\"");
    (void)!write(done[1], "x", 1);
    int status;
    waitpid(child, &status, 0);
    for (int end : done)
      close(end);
    expect_refused(result);
  }

  // The flock command, as a script takes a lock.
  write_file("out.xnq", old_layout);
  expect_refused(
      run_shell("flock out.xnq sh -c 'printf \"a.bin\\nn\\n\" | \"$Q\"'"));
}

// out.xnq as what a layout cannot be made in: a socket, and a file that
// may not be cut (a sealed memory file, through /proc).
TEST_F(LayoutGuardPosix, ReportsALayoutFileThatCannotBeMadeOrEmptied) {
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
TEST_F(LayoutGuardPosix, CreatesTheLayoutFileWithTheUmasksMode) {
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
TEST_F(LayoutGuardPosix, WritesThroughALayoutFileThatIsASymbolicLink) {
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

// An ordinary user whose out.xnq its mode lets be written but not read:
// the layout is written all the same, and only its name checked at the
// end. The one descriptor it has is in blocking mode, where a file system
// that honours the mode on regular files would give EAGAIN. Root, whom no
// mode stops, runs the tool as the user nobody.
TEST_F(LayoutGuardPosix, WritesALayoutFileThatItsOwnerMayNotRead) {
  const bool as_root = geteuid() == 0;
  const std::string as_owner =
      as_root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (as_root && std::system("command -v setpriv > /dev/null") != 0)
    GTEST_SKIP() << "setpriv is not installed";
  if (as_root && run_shell(as_owner + "test -x \"$Q\"").status != 0)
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
    if (as_root) {
      ASSERT_EQ(0, chown("out.xnq", 65534, 65534));
    }
    ASSERT_EQ(0, chmod("out.xnq", 0200));
    run_result result =
        run_shell(prelude + "printf 'a.bin\\nn\\n' | " + as_owner + "\"$Q\"");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    ASSERT_EQ(0, chmod("out.xnq", 0600));
    EXPECT_EQ(read_file("out.xnq"), a_layout);
  }
}

}  // namespace
