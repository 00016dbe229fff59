/*
 * Holds the POSIX side of the test helpers. Children are forked with chosen descriptors as their
 * standard streams, usually in a new session, so that run_bound can SIGKILL the whole group after
 * a time limit. run_quilvex and run_shell feed input and drain output and error on separate
 * threads, so no pipe fills and stalls the child; quilvex_process instead keeps its pipes open for
 * step-by-step driving. Several helpers read /proc to see what a process has read or is waiting
 * in. tmux_session hands each action to a driver script, with one sh run per action.
 */
#include "test_support_posix.h"
#include "test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// errno is read when the exception is built, so this must run right after the failing call.
static void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_sparse_file(const std::string& name, std::uint64_t size) {
  int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(descriptor >= 0, "create " + name);
  // Setting a length past the end leaves a hole with no data written. For example, 1ull << 32
  // gives a file that reports 4 GiB.
  check(ftruncate(descriptor, static_cast<off_t>(size)) == 0,
        "truncate " + name);
  close(descriptor);
}

const char console_newline[] = "\n";
const char odd_file_name[] = "my \"x\" %s,1.bin";
const char c1_control_shown[] = "\\302\\233";
const char no_such_control_name[] = "No such file or directory";
const char save_answers_as[] = "UTF-8";

static std::string read_all(int descriptor) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    // Reads until end of file, retrying reads cut short by a signal; any other error throws.
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    check(got >= 0, "read");
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

static void write_all(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return;  // the tool stopped reading: that is its choice
    done += static_cast<std::size_t>(put);
  }
}

int wait_for_exit(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0)
    check(errno == EINTR, "waitpid");
  // A death by signal is mapped to 128 + the signal's number, as a shell reports it; SIGKILL gives
  // 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

pid_t spawn(const std::vector<std::string>& words, int input, int output,
            int errors, spawn_options options) {
  // execv wants non-const char*, so the words are copied and pointed into. The copy must outlive
  // execv.
  std::vector<std::string> kept = words;
  std::vector<char*> argv;
  for (std::string& word : kept)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  // The tests ignore SIGPIPE for themselves; a child gets the default
  // unless told otherwise.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    // In the child, a failed setup exits with 126 and an execv that returns exits with 127.
    if (!options.broken_pipe_ignored) signal(SIGPIPE, SIG_DFL);
    // setsid makes the child lead a new process group, so kill(-pid) reaches it and everything it
    // starts.
    if (options.new_session && setsid() < 0) _exit(126);
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

pid_t start_holder(const std::function<bool()>& take,
                   const std::function<int()>& hold) {
  int ready[2];
  check(pipe2(ready, O_CLOEXEC) == 0, "pipe");
  pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0) {
    // In the child, the outcome of take is sent as one byte, 'y' or 'n'. The parent blocks on that
    // byte, so a returned pid means take has already succeeded.
    bool taken = take();
    char answer = taken ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    // A holding child exits with whatever hold returns.
    _exit(taken ? hold() : 0);
  }
  char taken = 0;
  bool told = read(ready[0], &taken, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  // Any answer other than 'y' means the child is reaped here and -1 is returned.
  if (told && taken == 'y') return child;
  wait_for_exit(child);
  return -1;
}

// Starts the tool with the given descriptors as its standard streams.
static pid_t start(const std::vector<std::string>& arguments, int input,
                   int output, int errors, spawn_options options) {
  std::vector<std::string> words{quilvex_path()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return spawn(words, input, output, errors, options);
}

// A pipe for each standard stream of a child, none of them inherited by
// another child.
struct standard_pipes {
  standard_pipes() {
    // Every end is O_CLOEXEC. dup2 in spawn clears that flag on the copies made as 0, 1 and 2, so
    // each child keeps only its own standard streams.
    check(pipe2(input, O_CLOEXEC) == 0, "pipe");
    check(pipe2(output, O_CLOEXEC) == 0, "pipe");
    check(pipe2(errors, O_CLOEXEC) == 0, "pipe");
  }
  // Closes the child's ends, once it has them.
  void close_child_ends() {
    // Must run after the spawn: while the parent holds the write end of output or error, reading
    // them never meets end of file.
    close(input[0]);
    close(output[1]);
    close(errors[1]);
  }
  int input[2], output[2], errors[2];
};

run_bound::run_bound(pid_t leader, int seconds)
    : watcher_([this, leader, seconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ended_changed_.wait_for(lock, std::chrono::seconds(seconds),
                                     [this] { return ended_; }))
          kill(-leader, SIGKILL);
      }) {}

// ended_ is set under the lock before the notify, so the watcher cannot miss the wake-up. The join
// keeps the thread from outliving the object.
run_bound::~run_bound() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
  watcher_.join();
}

run_result run_quilvex(const std::vector<std::string>& arguments,
                       const std::string& input,
                       const std::string& output_path) {
  standard_pipes pipes;
  int output = pipes.output[1];
  // With output_path given, the tool writes there instead. The pipe's write end is still closed by
  // close_child_ends, so reading the pipe meets end of file at once and output stays empty.
  if (!output_path.empty()) {
    output = open(output_path.c_str(), O_WRONLY | O_CLOEXEC);
    check(output >= 0, "open " + output_path);
  }
  spawn_options options;
  options.new_session = true;
  pid_t pid =
      start(arguments, pipes.input[0], output, pipes.errors[1], options);
  pipes.close_child_ends();
  if (output != pipes.output[1]) close(output);
  // The bound starts once the tool is running and lasts until return, covering the feeding, the
  // reads and the wait.
  run_bound bound(pid, run_seconds);

  // Input is written on one thread and error is read on another while this thread reads output.
  // Otherwise a tool blocked writing a full pipe and a test blocked writing to the tool could
  // stall each other. Closing the input gives the tool its end of input.
  std::thread feeder([&] {
    write_all(pipes.input[1], input);
    close(pipes.input[1]);
  });
  run_result result;
  std::thread error_reader([&] {
    result.errors = without_coverage_notes(read_all(pipes.errors[0]));
  });
  result.output = read_all(pipes.output[0]);
  error_reader.join();
  feeder.join();
  close(pipes.output[0]);
  close(pipes.errors[0]);
  // Reaped only once both streams have ended.
  result.status = wait_for_exit(pid);
  return result;
}

run_result run_shell(const std::string& command, int seconds) {
  standard_pipes pipes;
  // Q is set in this process's environment, so every later child inherits it too.
  check(setenv("Q", quilvex_path().c_str(), 1) == 0, "setenv");
  spawn_options options;
  options.new_session = true;
  pid_t pid = spawn({"/bin/sh", "-c", command}, pipes.input[0], pipes.output[1],
                    pipes.errors[1], options);
  pipes.close_child_ends();
  // Closing the write end at once gives the shell an empty standard input.
  close(pipes.input[1]);
  run_bound bound(pid, seconds);
  run_result result;
  std::thread error_reader([&] {
    result.errors = without_coverage_notes(read_all(pipes.errors[0]));
  });
  result.output = read_all(pipes.output[0]);
  error_reader.join();
  close(pipes.output[0]);
  close(pipes.errors[0]);
  result.status = wait_for_exit(pid);
  return result;
}

quilvex_process::quilvex_process(bool broken_pipe_ignored, bool non_blocking) {
  standard_pipes pipes;
  if (non_blocking) {
    // Set on the child's ends before the spawn. O_NONBLOCK belongs to the open file description,
    // so the child's dup2 copies carry it.
    check(fcntl(pipes.input[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
    check(fcntl(pipes.output[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  }
  spawn_options options;
  options.broken_pipe_ignored = broken_pipe_ignored;
  options.new_session = true;
  pid_ = start({}, pipes.input[0], pipes.output[1], pipes.errors[1], options);
  pipes.close_child_ends();
  to_child_ = pipes.input[1];
  from_child_ = pipes.output[0];
  errors_from_child_ = pipes.errors[0];
}

quilvex_process::~quilvex_process() {
  // A tool not yet finished is killed and reaped, so neither a running tool nor a zombie outlives
  // the object.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_for_exit(static_cast<pid_t>(pid_));
  }
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
  if (errors_from_child_ >= 0) close(errors_from_child_);
}

void quilvex_process::close_output() {
  close(from_child_);
  // -1 keeps finish and the destructor from using the closed descriptor.
  from_child_ = -1;
}

bool quilvex_process::wait_for_output_ending(const std::string& text,
                                             int seconds) {
  bool output_ended = false;
  wait_until(
      [&] {
        // Each ask polls for up to 100 ms and then reads one chunk, so wait_until gets its pacing
        // from poll and needs no pause of its own. End of file or a read error stops further
        // reads.
        if (output_ended || ends_with(output_, text)) return true;
        // Waits for output, a tenth of a second at most at a time.
        struct pollfd ready = {static_cast<int>(from_child_), POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(from_child_, chunk, sizeof chunk);
        if (got <= 0) output_ended = true;
        if (got > 0) output_.append(chunk, static_cast<std::size_t>(got));
        return output_ended || ends_with(output_, text);
      },
      seconds, 0);
  return ends_with(output_, text);
}

bool quilvex_process::wait_until_polling(int seconds, bool output_full) {
  // A pipe counts as full once it holds more than half its size: pages
  // that earlier writes filled in part keep it from holding every byte.
  return wait_until(
      [&] {
        // Without output_full, full is true at once and only the sleep in poll is checked.
        int pending = 0;
        bool full =
            !output_full ||
            (ioctl(static_cast<int>(from_child_), FIONREAD, &pending) == 0 &&
             pending > fcntl(static_cast<int>(from_child_), F_GETPIPE_SZ) / 2);
        // wchan names the kernel function the process sleeps in; any name that contains "poll"
        // counts.
        return kernel_wait_of(static_cast<pid_t>(pid_)).find("poll") !=
                   std::string::npos &&
               full;
      },
      seconds);
}

bool quilvex_process::wait_until_input_taken(int seconds) {
  // Both ends of a pipe tell how much it holds.
  return wait_until(
      [&] {
        // Starts at -1, so a failed ioctl cannot look like an empty pipe; a pending count of 0
        // means everything sent has been read.
        int pending = -1;
        return ioctl(static_cast<int>(to_child_), FIONREAD, &pending) == 0 &&
               pending == 0;
      },
      seconds);
}

void quilvex_process::send(const std::string& bytes) {
  write_all(to_child_, bytes);
}

int quilvex_process::finish() {
  // Kills the tool if it has not ended run_seconds after its input closes.
  run_bound bound(static_cast<pid_t>(pid_), run_seconds);
  // Closing the input first gives the tool end of input; then output and error are read to their
  // ends.
  close(to_child_);
  to_child_ = -1;
  if (from_child_ >= 0) output_ += read_all(from_child_);
  errors_ = without_coverage_notes(read_all(errors_from_child_));
  int status = wait_for_exit(static_cast<pid_t>(pid_));
  // -1 tells the destructor that the child is already reaped.
  pid_ = -1;
  return status;
}

long long bytes_read_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long count = -1;
  // The first line of /proc/PID/io is rchar, the bytes the process got from read-like calls,
  // terminal reads included. -1 when the file cannot be read, as for a process that has gone.
  if (!(io >> field >> count) || field != "rchar:") return -1;
  return count;
}

std::string kernel_wait_of(pid_t pid) {
  std::ifstream wchan_file("/proc/" + std::to_string(pid) + "/wchan");
  std::string wchan;
  std::getline(wchan_file, wchan);
  // wchan is "0" while the process runs, which is given as empty.
  return wchan == "0" ? "" : wchan;
}

long controlling_terminal(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold spaces or ')', so parsing starts after the last ')'. The
  // fields then run: state, parent, group, session, terminal.
  std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string state;
  long parent, group, session, terminal;
  if (!(fields >> state >> parent >> group >> session >> terminal)) return -1;
  return terminal;
}

bool reads_standard_input(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptor;
  // /proc/PID/syscall begins with the number of the call the process is in and then its first
  // argument in hex. A read with descriptor 0x0 is a read of standard input.
  return syscall >> number >> descriptor && number == SYS_read &&
         descriptor == "0x0";
}

long kernel_lease_break_seconds() {
  std::ifstream setting("/proc/sys/fs/lease-break-time");
  long seconds = 0;
  // seconds stays 0 when the setting cannot be read.
  setting >> seconds;
  return seconds;
}

std::string with_fault(const std::string& fault) {
  // Gives a shell prefix that preloads the fault library and names the fault. The fault goes in
  // single quotes, so it must hold none itself. ASAN_OPTIONS turns off the sanitizer's check that
  // its runtime is loaded first, which a preloaded library would trip.
  return "export ASAN_OPTIONS=verify_asan_link_order=0 "
         "LD_PRELOAD=" SYSTEM_FAULTS_PATH " QUILVEX_FAULT='" +
         fault + "'; ";
}

std::string with_memory_fault(const std::string& fault) {
  // Here the fault is not quoted, so it must be a single shell word.
  return "export LD_PRELOAD=" MEMORY_FAULTS_PATH " QUILVEX_FAULT=" + fault +
         "; ";
}

const char* memory_faults_path() {
  return MEMORY_FAULTS_PATH;
}

static std::string shell_quoted(const std::string& text) {
  std::string result = "'";
  // Each quote becomes '\'' (close, an escaped quote, reopen), so it's gives 'it'\''s'.
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

tmux_session::tmux_session(const std::string& command) {
  static int sessions_started = 0;
  // Each session gets its own tmux server, named by the process id and a counter, so sessions in
  // one test run or in parallel test processes share nothing.
  server_ = "quilvex-test-" + std::to_string(getpid()) + "-" +
            std::to_string(++sessions_started);
  // A terminal 150 columns wide and 40 lines high, running command.
  drive({"start", "150", "40", command});
}

tmux_session::~tmux_session() {
  drive({"stop"});
}

void tmux_session::type(const std::string& keys) {
  drive({"type", keys});
}

void tmux_session::write(const std::string& text) {
  drive({"write", text});
}

void tmux_session::press(const std::string& keys) {
  std::vector<std::string> action = {"press"};
  std::istringstream named(keys);
  // Splits on blanks into separate key names, so "C-v C-m" sends two keys.
  for (std::string key; named >> key;)
    action.push_back(key);
  drive(action);
}

std::string tmux_session::screen() {
  return drive({"screen"});
}

bool tmux_session::shows(const std::string& text, int times) {
  int status = -1;
  // The driver gets the text, the count and 10 as the time; only exit status 0 counts as shown.
  drive({"shows", text, std::to_string(times), "10"}, &status);
  return status == 0;
}

std::string tmux_session::drive(const std::vector<std::string>& action,
                                int* status) {
  std::string command = "sh " TMUX_DRIVER_PATH " " + server_;
  for (const std::string& word : action)
    command += " " + shell_quoted(word);
  // Error is joined to output, so screen() also returns any complaint of the driver.
  command += " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string output;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
    output.append(chunk, got);
  int ended = pclose(pipe);
  // status gets -1 when sh did not exit normally.
  if (status) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return output;
}

// nullptr means strace can count the tool's calls; otherwise the result is the reason to skip.
const char* why_strace_cannot_count() {
  if (runs_under_emulator())
    return "strace would see the emulator's calls, not the tool's";
  if (std::system("command -v strace > /dev/null") != 0)
    return "strace is not installed";
  return nullptr;
}

double expect_shell_case(const shell_case& c, const std::string& prelude) {
  SCOPED_TRACE(prelude + c.command);
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  write_file("s", "a.bin\nn\nrest\n");
  write_file("out.xnq", old_layout);
  write_file("other", "other's");
  const auto start = std::chrono::steady_clock::now();
  run_result result = run_shell(prelude + c.command);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_EQ(file_exists("out.xnq") ? read_file("out.xnq") : "<none>", c.layout);
  return took.count();
}

std::vector<console_character_set> walked_character_sets() {
  // code_page 0 for each: on POSIX the locale names the character set.
  return {{"en_US.ISO-8859-1", 0},
          {"ru_RU.KOI8-R", 0},
          {"ja_JP.EUC-JP", 0},
          {"ko_KR.EUC-KR", 0},
          {"zh_TW.BIG5", 0}};
}

bool use_character_set(const console_character_set& set) {
  // LC_ALL in the environment reaches each child, and setlocale sets LC_CTYPE for this process.
  // The result is false when the locale is not installed.
  check(setenv("LC_ALL", set.name.c_str(), 1) == 0, "setenv LC_ALL");
  return std::setlocale(LC_CTYPE, set.name.c_str()) != nullptr;
}

void no_character_set_in_use() {
  check(unsetenv("LC_ALL") == 0, "unsetenv LC_ALL");
  check(std::setlocale(LC_CTYPE, "C") != nullptr, "setlocale C");
}

bool decode_as_the_system_does(const console_character_set& set,
                               const std::string& bytes,
                               std::uint32_t* code_point) {
  // The character set is the part of the locale name after the dot: en_US.ISO-8859-1 gives
  // ISO-8859-1.
  std::string charset = set.name.substr(set.name.find('.') + 1);
  iconv_t to_utf32 = iconv_open("UTF-32LE", charset.c_str());
  check(to_utf32 != reinterpret_cast<iconv_t>(-1), "iconv_open " + charset);
  std::string in = bytes;
  char* from = &in[0];
  std::size_t from_left = in.size();
  unsigned char out[8];
  char* to = reinterpret_cast<char*>(out);
  // The buffer holds two UTF-32 characters, so a second character still fits and is caught below.
  // Exactly 4 bytes out with all input used means one character.
  std::size_t to_left = sizeof out;
  std::size_t converted = iconv(to_utf32, &from, &from_left, &to, &to_left);
  iconv_close(to_utf32);
  if (converted == static_cast<std::size_t>(-1) || from_left != 0 ||
      sizeof out - to_left != 4)
    return false;
  *code_point = static_cast<std::uint32_t>(out[0] | out[1] << 8 | out[2] << 16 |
                                           out[3] << 24);
  return true;
}
