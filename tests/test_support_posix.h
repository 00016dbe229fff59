// Helpers for the tests that run on POSIX systems alone: programs started
// with chosen descriptors, what the kernel tells of a running process, and
// the preloaded libraries that bring about faults this machine never gives.
#ifndef QUILVEX_TEST_SUPPORT_POSIX_H_
#define QUILVEX_TEST_SUPPORT_POSIX_H_

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts `words` (a program's path, then its arguments) with the given
// descriptors as its standard input, output and error. With
// `new_session`, it starts a session of its own, with no controlling
// terminal; with `broken_pipe_ignored`, it ignores SIGPIPE, as from a
// parent that does, and otherwise has the default.
struct spawn_options {
  bool new_session = false;
  bool broken_pipe_ignored = false;
};
pid_t spawn(const std::vector<std::string>& words, int input, int output,
            int errors, spawn_options options = spawn_options());

// Waits for process `pid` to end: its exit status, or 128 + the signal
// that ended it.
int wait_for_exit(pid_t pid);

// Starts another program, forked from this one, that holds something on a
// file as another user's program would (a lease, a lock): it runs `take`,
// tells this one whether that succeeded, and then runs `hold` and ends
// with what that gives. Gives its process id once `take` has run, or -1
// where `take` failed (it has ended then).
pid_t start_holder(const std::function<bool()>& take,
                   const std::function<int()>& hold);

// Ends the process group that `leader` leads (started in a session of its
// own) if the object still stands after `seconds`: a run that hangs fails
// in seconds, not at the test's time limit. Its end does not wait.
class run_bound {
 public:
  run_bound(pid_t leader, int seconds);
  ~run_bound();
  run_bound(const run_bound&) = delete;
  run_bound& operator=(const run_bound&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::thread watcher_;
};

// The bytes that process `pid` has read so far, as /proc/PID/io counts
// them, or -1.
long long bytes_read_by(pid_t pid);

// Where process `pid` sleeps in the kernel, as /proc/PID/wchan tells
// ("poll_schedule_timeout", "wait_for_partner"...); empty if it runs.
std::string kernel_wait_of(pid_t pid);

// The controlling terminal of process `pid` as /proc/PID/stat tells it:
// its device number, 0 for none, -1 when it cannot be read.
long controlling_terminal(pid_t pid);

// Whether process `pid` waits in a read of its standard input, as
// /proc/PID/syscall tells.
bool reads_standard_input(pid_t pid);

// The kernel's lease-break-time, as /proc/sys/fs/lease-break-time gives
// it (read, never written); 0 where it cannot be read.
long kernel_lease_break_seconds();

// A shell command's start that makes the tool meet `fault`, which
// tests/system_faults.cpp brings about, or runs out of memory as
// tests/memory_faults.cpp does ("no-memory-N"). AddressSanitizer, where
// the tool has it, would insist on coming first.
std::string with_fault(const std::string& fault);
std::string with_memory_fault(const std::string& fault);
// The library that makes memory run out, for a command that sets the
// environment itself (strace -E).
const char* memory_faults_path();

// A shell command for run_shell(), and what it must come to: its exit
// status, standard output and error, and what out.xnq then holds
// ("<none>" where there is no out.xnq).
struct shell_case {
  std::string command;
  int status;
  std::string output, errors, layout;
};
// Runs `prelude` and `c.command` in a scratch directory of their own, which
// holds a.bin, out.xnq with the old layout, "s" with the answers
// "a.bin\nn\nrest\n" and "other" with "other's", and checks all that `c`
// says. Gives the seconds that the command took, on a steady clock.
double expect_shell_case(const shell_case& c, const std::string& prelude = "");

// A terminal that a test types at and reads: a tmux session on a private
// server, driven by tests/tmux_driver.sh, as the Wine console's tests are.
// Each session has a server of its own: one that is still going away would
// take a new one's socket with it.
class tmux_session {
 public:
  // Starts `command`, run by sh, on a terminal of 150 columns, 40 lines.
  explicit tmux_session(const std::string& command);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // Types `keys` as they are, then Enter.
  void type(const std::string& keys);
  // Types `text` as it is, with no Enter after it.
  void write(const std::string& text);
  // Presses each of `keys`, named as tmux names them and parted by blanks
  // ("m i C-d").
  void press(const std::string& keys);
  // The screen's text: wrapped lines joined, each without its blanks at
  // the end.
  std::string screen();
  // Waits up to 10 s until `text` shows `times` times on the screen.
  bool shows(const std::string& text, int times = 1);

 private:
  // Runs the driver's `action`; gives what it printed, and its status.
  std::string drive(const std::vector<std::string>& action,
                    int* status = nullptr);

  std::string server_;
};

// Why strace cannot count the tool's calls here, or nullptr where it can.
const char* why_strace_cannot_count();

#endif  // QUILVEX_TEST_SUPPORT_POSIX_H_
