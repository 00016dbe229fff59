// Names on POSIX systems: what a name may lead to (a FIFO, a device, a
// terminal, a file on another file system), and other programs' leases on
// the files named, which are waited out as a plain open waits.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "test_support_posix.h"

namespace {

// Each test runs in a scratch directory of its own, which holds a.bin.
using FileNamesPosix = in_scratch_with_a_bin;

TEST_F(FileNamesPosix, RefusesWhatIsNotAFileWithoutWaiting) {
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

// out.xnq as a FIFO: written when something reads it, refused at once
// when nothing does.
TEST_F(FileNamesPosix, WritesTheLayoutIntoAFifoOnlyWhenItHasAReader) {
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
  // reader waits in open(), as the kernel tells; the reader is stopped if
  // the tool fails.
  auto run_with_waiting_reader = [](const std::string& tool) {
    int got = open("got", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(got, 0);
    EXPECT_GE(nothing, 0);
    pid_t reader = spawn({"/bin/cat", "out.xnq"}, nothing, got, got);
    close(got);
    close(nothing);
    EXPECT_TRUE(wait_until(
        [&] { return kernel_wait_of(reader) == "wait_for_partner"; }, 5));
    run_result result =
        run_shell("printf 'a.bin\\nn\\n' | " + tool + " > /dev/null");
    if (result.status != 0) kill(reader, SIGKILL);
    wait_for_exit(reader);
    return result;
  };
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    result = run_with_waiting_reader("timeout 10 \"$Q\"");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file("got"), a_layout);
  }
  // The race above is won or lost in microseconds: the cause, an open for
  // reading that would let the reader go, is looked for too.
  if (why_strace_cannot_count()) return;
  result = run_with_waiting_reader(
      "ASAN_OPTIONS=detect_leaks=0 strace -o trace -e trace=open,openat "
      "\"$Q\"");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(run_shell("grep -c 'out\\.xnq\", O_RDWR' trace").output, "0\n");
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
  std::vector<int> held;
  return start_holder(
      [&] {
        sigset_t lease_broken;
        sigemptyset(&lease_broken);
        sigaddset(&lease_broken, SIGIO);
        sigprocmask(SIG_BLOCK, &lease_broken, nullptr);
        bool leased = true;
        for (std::size_t i = 0; i < files.size(); ++i) {
          held.push_back(open(files[i], O_RDONLY | O_CLOEXEC));
          leased = leased && fcntl(held.back(), F_SETLEASE, kinds[i]) == 0;
        }
        return leased;
      },
      [&] { return hold(held); });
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
TEST_F(FileNamesPosix, WaitsOutAnotherProgramsLease) {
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

// A lease whose holder never gives it up is waited out until the kernel
// breaks it, after the machine's lease-break-time (45 s unless set
// otherwise), and no longer: within a pause of that, and sleeping, not
// spinning, meanwhile. The setting is the machine's: a test never writes
// it.
TEST_F(FileNamesPosix, WaitsOutALeaseThatItsHolderNeverGivesUp) {
  const long break_seconds = kernel_lease_break_seconds();
  if (break_seconds <= 0)
    GTEST_SKIP() << "the kernel breaks no lease here (open-lease-unbroken "
                    "is the test of that)";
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
            "sh -c 'printf \"a.bin\\nn\\n\" | \"$Q\"'",
        static_cast<int>(break_seconds) + run_seconds);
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
      // Pauses that double up to 64 ms: some 6 to reach it, then one each
      // 64 ms (37 in 2 s, 708 in 45 s), not one a millisecond; half as many
      // where they grow to 128 ms, twice as many at 32 ms.
      double expected = 6 + break_seconds / 0.064;
      EXPECT_GE(sleeps, 0.8 * expected);
      EXPECT_LE(sleeps, 1.35 * expected);
    } else {
      EXPECT_GE(waited.count(), break_seconds - 0.5)
          << "the lease held the tool up";
      EXPECT_LE(waited.count(), break_seconds + 3.0)
          << "and let it go once broken";
    }
  }
}

// A lease's holder that removes the leased file before it gives the lease
// up: the tool, let go, finds no file at once, as a plain open would, and
// waits no longer for a lease that is gone.
TEST_F(FileNamesPosix, ReportsAFileRemovedByItsLeasesHolderAtOnce) {
  pid_t holder =
      start_lease_holder({"a.bin"}, {F_WRLCK}, [](std::vector<int>& held) {
        if (!lease_broken() || unlink("a.bin") != 0) return 1;
        return fcntl(held[0], F_SETLEASE, F_UNLCK) == 0 ? 0 : 1;
      });
  if (holder < 0) GTEST_SKIP() << "this file system has no leases";
  auto start = std::chrono::steady_clock::now();
  run_result result = run_shell("printf 'a.bin\\nn\\n' | \"$Q\"");
  std::chrono::duration<double> waited =
      std::chrono::steady_clock::now() - start;
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the lease was not broken, or the file not removed";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "quilvex: cannot open \"a.bin\": No such file or directory\n");
  EXPECT_LT(waited.count(), 10.0) << "waited on for a lease that was gone";
}

// A lease's holder that puts a FIFO in the leased file's place before it
// gives the lease up: the tool, waiting on the file, then meets the FIFO
// as it meets any, and is not held up by it.
TEST_F(FileNamesPosix, WaitsOutALeaseWithoutWaitingOnAFifoPutInItsPlace) {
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

// Leases as file systems keep them where this machine's do not, brought
// about by a preloaded library.
TEST_F(FileNamesPosix, WaitsOutLeasesForAsLongAsTheKernelSays) {
  if (runs_under_emulator())
    GTEST_SKIP() << "a preloaded library reaches the emulator, not the tool";
  const struct {
    const char* fault;
    shell_case expected;
    double shortest, longest;  // the seconds the run may take
  } cases[] = {
      // EWOULDBLOCK that outlasts any lease is reported, not waited on for
      // ever: past the lease-break-time that /proc gives (here 10 s, read
      // in base 10), not Linux's default of 45 s, which the time limit
      // would cut short. Given up a second past it, and not before: the
      // pauses slept count, and at most one of 64 ms more.
      {"open-ewouldblock",
       {"printf 'a.bin\\nn\\n' | timeout 14 \"$Q\"", 1, first,
        "quilvex: cannot open \"a.bin\": Resource temporarily unavailable\n",
        ""},
       11.0,
       11.9},
      // A lease-break-time of 1 is a break time too.
      {"open-ewouldblock-1s",
       {"printf 'a.bin\\nn\\n' | timeout 14 \"$Q\"", 1, first,
        "quilvex: cannot open \"a.bin\": Resource temporarily unavailable\n",
        ""},
       2.0,
       2.9},
      // Each of many files waited out, with few descriptors to spare: a
      // wait leaves no descriptor behind.
      {"open-lease-each",
       {"{ i=0; while [ $i -lt 40 ]; do printf 'a.bin\\ny\\n'; "
        "i=$((i + 1)); done; printf 'a.bin\\nn\\n'; } | "
        "(ulimit -n 24 && \"$Q\" > /dev/null)",
        0, "", "", many_a_bins(41)},
       0,
       60},
      // Where the setting cannot be read, or reads as nothing, Linux's
      // default of 45 s stands, not a wait for ever: on a clock that gains
      // a second at each reading, it is over in some fifty pauses.
      {"open-ewouldblock,lease-setting-missing,clock-fast",
       {"printf 'a.bin\\nn\\n' | timeout 15 \"$Q\"", 1, first,
        "quilvex: cannot open \"a.bin\": Resource temporarily unavailable\n",
        ""},
       0,
       10},
      {"open-ewouldblock,lease-setting-empty,clock-fast",
       {"printf 'a.bin\\nn\\n' | timeout 15 \"$Q\"", 1, first,
        "quilvex: cannot open \"a.bin\": Resource temporarily unavailable\n",
        ""},
       0,
       10},
      // Without a clock the wait is untimed; a pause that fails otherwise
      // ends it.
      {"open-lease-each,clock-einval",
       {"printf 'a.bin\\nn\\n' | \"$Q\"", 0, first + another + closing, "",
        a_layout},
       0,
       60},
      {"open-lease-each,nanosleep-einval",
       {"printf 'a.bin\\nn\\n' | \"$Q\"", 1, first,
        "quilvex: cannot open \"a.bin\": Invalid argument\n", ""},
       0,
       60},
      {"open-lease-each,interrupted",
       {"printf 'a.bin\\nn\\n' | \"$Q\"", 0, first + another + closing, "",
        a_layout},
       0,
       60},
      // Where the kernel never breaks a lease, it is waited out however
      // long its holder keeps it, as a plain open waits.
      {"open-lease-unbroken",
       {"printf 'a.bin\\nn\\n' | \"$Q\"", 0, first + another + closing, "",
        a_layout},
       0,
       60},
  };
  for (const auto& c : cases) {
    double took = expect_shell_case(c.expected, with_fault(c.fault));
    EXPECT_GE(took, c.shortest) << c.fault;
    EXPECT_LE(took, c.longest) << c.fault;
  }
}

// A file is out.xnq only if it is on out.xnq's file system too: two fresh
// tmpfs mounts number their first files alike, and the one on the other
// mount is measured.
TEST_F(FileNamesPosix, MeasuresAFileOnAnotherFileSystemWithTheLayoutsNumber) {
  if (std::system("unshare -rm true 2> /dev/null") != 0)
    GTEST_SKIP() << "no user and mount namespace can be made here";
  ASSERT_EQ(0, mkdir("here", 0755));
  ASSERT_EQ(0, mkdir("there", 0755));
  run_result result = run_shell(
      "unshare -rm sh -c 'mount -t tmpfs none here && "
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

// A loop device over `file`, for the object's lifetime. A keeper in a
// session of its own attaches it, and detaches it once the test closes its
// end of a pipe: when the object goes, or when the test is killed.
class loop_device {
 public:
  explicit loop_device(const std::string& file) {
    int to_keeper[2], from_keeper[2];
    EXPECT_EQ(0, pipe2(to_keeper, O_CLOEXEC));
    EXPECT_EQ(0, pipe2(from_keeper, O_CLOEXEC));
    spawn_options options;
    options.new_session = true;
    keeper_ = spawn({"/bin/sh", "-c",
                     "device=$(losetup --find --show \"$0\" 2> /dev/null) || "
                     "exit 1; echo \"$device\"; cat > /dev/null; "
                     "losetup -d \"$device\"",
                     file},
                    to_keeper[0], from_keeper[1], 2, options);
    close(to_keeper[0]);
    close(from_keeper[1]);
    keeper_input_ = to_keeper[1];
    char said[64] = {};
    ssize_t got = read(from_keeper[0], said, sizeof said - 1);
    close(from_keeper[0]);
    if (got > 0) name_.assign(said, std::string(said).find('\n'));
  }
  ~loop_device() {
    close(keeper_input_);
    int status = wait_for_exit(keeper_);
    if (!name_.empty()) {
      EXPECT_EQ(status, 0) << name_ << " was not detached";
    }
  }
  loop_device(const loop_device&) = delete;
  loop_device& operator=(const loop_device&) = delete;

  // The device's name, or empty where none could be attached.
  const std::string& name() const { return name_; }

 private:
  pid_t keeper_;
  int keeper_input_;
  std::string name_;
};

// A block device is measured like a file: a loop device over a file of
// 1 MiB measures 1 MiB. Where none can be attached (losetup needs root and
// /dev/loop-control), the file itself is measured as the system would
// describe the device: a block device of no size of its own.
TEST_F(FileNamesPosix, MeasuresABlockDevice) {
  make_sparse_file("disk.img", 1 << 20);
  run_result result;
  std::string name;
  {
    loop_device device("disk.img");
    name = device.name();
    if (name.empty()) {
      if (runs_under_emulator())
        GTEST_SKIP() << "no loop device can be made here, and a preloaded "
                        "library reaches the emulator, not the tool";
      name = "disk.img";
      result = run_shell(with_fault("block-device") +
                         "printf 'disk.img\\nn\\n' | \"$Q\"");
    } else {
      result = run_quilvex({}, name + "\nn\n");
    }
  }
  if (name != "disk.img") {
    EXPECT_NE(std::system(("losetup " + name + " > /dev/null 2>&1").c_str()), 0)
        << name << " is still attached";
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"" + name + "\"\n0x00100000,\"\"\n");
}

// A name is bytes on POSIX: one that ends inside a UTF-8 character, as a
// name cut at 79 bytes may, still names its file.
TEST_F(FileNamesPosix, MeasuresAFileWhoseNameEndsInsideACharacter) {
  write_file("x\xc3", a_bin_bytes);
  run_result result = run_quilvex({}, "x\xc3\nn\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"x\xc3\"\n0x00000010,\"\"\n");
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

// A terminal's name typed by a user whose session has no controlling
// terminal (a program started by a daemon or a job, its input a terminal
// opened without taking it): the name is refused, and the terminal never
// becomes the tool's controlling terminal, whose hang-up would end it.
TEST_F(FileNamesPosix, NeverTakesANamedTerminalForItsOwn) {
  if (runs_under_emulator())
    GTEST_SKIP() << "the emulator's calls are not the tool's";
  std::string input_name, named;
  int input = open_terminal(&input_name);
  int other = open_terminal(&named);
  // Opened without taking it, by a tool in a session of its own.
  int typed = open(input_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(typed, 0);
  ASSERT_GE(null, 0);
  spawn_options in_new_session;
  in_new_session.new_session = true;
  pid_t child = spawn({quilvex_path()}, typed, null, null, in_new_session);
  close(typed);
  close(null);
  // Waits until the tool waits in a read that has read `at_least` bytes
  // more than it had at `base`.
  auto waits_having_read = [&](long long base, std::size_t at_least) {
    return wait_until(
        [&] {
          return bytes_read_by(child) >=
                     base + static_cast<long long>(at_least) &&
                 reads_standard_input(child);
        },
        10);
  };
  ASSERT_TRUE(waits_having_read(0, 0));
  long long before = bytes_read_by(child);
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
  EXPECT_EQ(wait_for_exit(child), 0);
  EXPECT_EQ(read_file("out.xnq"), a_layout);
  close(input);
  close(other);
}

// Many files named from a script, under a low limit on open files: each
// is closed before the next is opened.
TEST_F(FileNamesPosix, KeepsOneInputFileOpenAtATime) {
  run_result result = run_shell(
      "i=0; while [ $i -lt 31 ]; do printf 'a.bin\\ny\\n'; i=$((i+1)); "
      "done > s && printf 'a.bin\\nn\\n' >> s && "
      "ulimit -n 16 && \"$Q\" < s > /dev/null && tail -n 1 out.xnq");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, "0x00000200,\"\"\n");
}

}  // namespace
