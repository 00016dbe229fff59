// The system's calls on POSIX systems as other file systems and tighter
// limits make them fail: faults brought about by preloaded libraries,
// memory and stack that run short, and a FIFO that fills while a late
// reader is awaited.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "test_support.h"
#include "test_support_posix.h"

namespace {

// Each test runs in a scratch directory of its own, which holds a.bin.
using SystemPosix = in_scratch_with_a_bin;

// A fault that the preloaded library brings about, a shell command run
// under it, and what the command must come to.
struct fault_case {
  const char* fault;
  const char* command;
  int status;
  std::string output, errors, layout;
};

void expect_fault_case(const fault_case& c) {
  expect_shell_case({c.command, c.status, c.output, c.errors, c.layout},
                    with_fault(c.fault));
}

// What some file systems do and this machine's do not, brought about by
// a preloaded library: no locks at all, flock() made of record locks,
// EAGAIN on a descriptor that is not in non-blocking mode, a standard
// input that cannot be repositioned, and a close of out.xnq that fails.
TEST_F(SystemPosix, CopesWithFaultsThatOtherFileSystemsGive) {
  if (runs_under_emulator())
    GTEST_SKIP() << "a preloaded library reaches the emulator, not the tool";
  const fault_case cases[] = {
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
      // The same for a file that is not the last.
      {"close-input-eio", "printf 'a.bin\\ny\\na.bin\\nn\\n' | \"$Q\"", 1,
       first + another, "quilvex: cannot close \"a.bin\": Input/output error\n",
       ""},
      // Standard output that cannot be closed may not hold what was
      // written to it: the run failed, though out.xnq is complete.
      {"close-output-eio", "\"$Q\" < s", 1, first + another + closing,
       "quilvex: write error: Input/output error\n", a_layout},
      // What was read ahead stays read: the input cannot be repositioned.
      {"seek-eio", "{ \"$Q\"; status=$?; cat; exit $status; } < s", 1,
       first + another, "quilvex: read error: Input/output error\n", ""},
      // A file that its mode lets the tool write but not read (as for
      // another user than root) is written, and not read back.
      {"open-rdwr-eacces", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
      // Writes cut short are taken up where they stopped, to the last byte.
      {"short-writes", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
  };
  for (const fault_case& c : cases)
    expect_fault_case(c);
}

// A call that a signal cuts short is made again, wherever the tool makes
// one: reading and waiting on standard input, opening out.xnq again,
// locking it, writing, and reading it back.
TEST_F(SystemPosix, MakesACallThatASignalCutsShortAgain) {
  if (runs_under_emulator())
    GTEST_SKIP() << "a preloaded library reaches the emulator, not the tool";
  expect_shell_case(
      {"printf 'a.bin\\ny\\na.bin\\nn\\n' | \"$Q\"", 0,
       first + another + "Which file would you like to go next? " + another +
           closing,
       "", many_a_bins(2)},
      with_fault("interrupted"));
}

// Calls that fail only where a network file system cannot reach its
// server, or on a file that takes only appends: each failure is reported,
// and what can be done without the call is done.
TEST_F(SystemPosix, ReportsEachCallThatFailsOnAFileSystemOfAnotherKind) {
  if (runs_under_emulator())
    GTEST_SKIP() << "a preloaded library reaches the emulator, not the tool";
  const std::string cannot_create = "quilvex: cannot create \"out.xnq\": ";
  const std::string changed =
      "quilvex: cannot write \"out.xnq\": changed by another program while "
      "it was written\n";
  const fault_case cases[] = {
      // The status of a file just opened.
      {"fstat-eio@a.bin", "\"$Q\" < s", 1, first,
       "quilvex: cannot open \"a.bin\": Input/output error\n", ""},
      {"fstat-eio@out.xnq", "\"$Q\" < s", 1, "",
       cannot_create + "Input/output error\n", old_layout},
      {"fstat-eio@out.xnq#2", "\"$Q\" < s", 1, "",
       cannot_create + "Input/output error\n", old_layout},
      // A second open of out.xnq, to read it back: where the file takes
      // only appends, it is written without; any other failure is the
      // run's.
      {"open-eperm@out.xnq#2", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
      {"open-eio@out.xnq#2", "\"$Q\" < s", 1, "",
       cannot_create + "Input/output error\n", old_layout},
      // Putting out.xnq, not read back, into blocking mode.
      {"open-rdwr-eacces,getfl-ebadf@out.xnq", "\"$Q\" < s", 1, "",
       cannot_create + "Bad file descriptor\n", old_layout},
      {"open-rdwr-eacces,setfl-ebadf@out.xnq", "\"$Q\" < s", 1, "",
       cannot_create + "Bad file descriptor\n", old_layout},
      // A closed standard stream filled with /dev/null, which opens on
      // another descriptor: nothing is touched. A standard stream whose
      // state cannot be had is taken for open.
      {"null-elsewhere", "\"$Q\" <&-", 1, "",
       "quilvex: cannot open \"/dev/null\": Bad file descriptor\n", old_layout},
      {"getfd-eio@stdin", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
      // Locking it, either way.
      {"setlk-eio@out.xnq", "\"$Q\" < s", 1, "",
       cannot_create + "Input/output error\n", old_layout},
      {"flock-eio@out.xnq", "\"$Q\" < s", 1, "",
       cannot_create + "Input/output error\n", old_layout},
      // A standard stream whose status cannot be had is not taken for
      // out.xnq.
      {"fstat-eio@stdout", "\"$Q\" < s", 0, first + another + closing, "",
       a_layout},
      // Waiting on standard input left in non-blocking mode: its mode and
      // its status (asked first to tell it from out.xnq). A directory
      // cannot be waited on.
      {"read-eagain-non-blocking,getfl-ebadf@stdin",
       "printf 'a.bin\\nn\\n' | \"$Q\"", 1, first,
       "quilvex: read error: Bad file descriptor\n", ""},
      {"read-eagain-non-blocking,fstat-eio@stdin#2",
       "printf 'a.bin\\nn\\n' | \"$Q\"", 1, first,
       "quilvex: read error: Input/output error\n", ""},
      {"read-eagain-non-blocking", "\"$Q\" < .", 1, first,
       "quilvex: read error: Resource temporarily unavailable\n", ""},
      // Giving back what was read ahead.
      {"fstat-eio@stdin#2", "{ \"$Q\"; status=$?; cat; exit $status; } < s", 1,
       first + another, "quilvex: read error: Input/output error\n", ""},
      // Another program puts its file in out.xnq's place between the two
      // opens, or adds to out.xnq once it is cut to its length: the
      // layout is not taken for written, and the other file is left as
      // it is.
      {"open-rdwr-replaced", "\"$Q\" < s", 1, first + another, changed,
       "other's"},
      {"append-after-truncate", "\"$Q\" < s", 1, first + another, changed, ""},
  };
  for (const fault_case& c : cases)
    expect_fault_case(c);
}

// A stack of 32 KiB is enough for every buffer the tool keeps on it.
TEST_F(SystemPosix, RunsInASmallStack) {
  const shell_case cases[] = {
      {"ulimit -s 32 && \"$Q\" -v", 0, version_output, "", old_layout},
      {"ulimit -s 32 && printf 'a.bin\\nn\\n' | \"$Q\"", 0,
       first + another + closing, "", a_layout},
  };
  for (const shell_case& c : cases)
    expect_shell_case(c);
}

// Under any limit on address space from the loader's minimum up, the tool
// either works or reports that it has no memory: it never aborts, and
// never leaves a partial layout.
TEST_F(SystemPosix, ReportsMemoryThatRunsOut) {
  if (runs_under_emulator())
    GTEST_SKIP()
        << "the emulator needs more address space than the limits leave";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                  "such limit allows";
#endif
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
    run_result result = run_shell(with_memory_fault(fault) + "\"$Q\" < s");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "quilvex: cannot allocate a buffer: Cannot allocate memory\n");
    std::string layout = read_file("out.xnq");
    EXPECT_TRUE(layout == "" || layout == old_layout) << layout;
  }
}

// A FIFO reader that comes late still gets the whole layout, however long.
TEST_F(SystemPosix, WritesAWholeLayoutToAFifoReaderThatReadsLate) {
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
    EXPECT_TRUE(wait_until(
        [&] {
          int pending = 0;
          return ioctl(reader, FIONREAD, &pending) == 0 &&
                 pending > fcntl(reader, F_GETPIPE_SZ) / 2;
        },
        30));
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

}  // namespace
