// Helpers shared by the tests: a scratch directory to run in, files made and
// read back whole, and the built tool run as a child process.
#ifndef QUILVEX_TEST_SUPPORT_H_
#define QUILVEX_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh empty directory that is the current directory for the object's
// lifetime; removed with everything in it afterwards.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::string& path() const { return path_; }
  // Names in this directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
  std::string previous_;
};

void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
void make_directory(const std::string& name);
// A file of `size` bytes that takes no room on disk.
void make_sparse_file(const std::string& name, std::uint64_t size);

// The tool under test, as built.
std::string quilvex_path();

// Whether the tool runs under an emulator (qemu, for another Linux
// architecture): strace and a preloaded library then see the emulator,
// not the tool.
bool runs_under_emulator();

// Whether the tool is built to count the lines it runs (the coverage
// preset): it then writes its counts to files as it ends, and needs memory
// and a writable build folder for that.
bool built_for_coverage();

// `errors` without the lines that a build for coverage adds when it cannot
// write its counts ("profiling:", "libgcov profiling error:"): they are
// the instrumentation's, never the tool's.
std::string without_coverage_notes(const std::string& errors);

bool ends_with(const std::string& text, const std::string& end);

// Asks `condition` until it holds or `seconds` have passed on a steady
// clock, pausing `pause_ms` between asks; gives its last answer. A
// condition may itself wait on what the kernel tells, with no pause.
bool wait_until(const std::function<bool()>& condition, double seconds,
                int pause_ms = 1);

// A line break as the tool prints it on the console: CR LF on Windows.
extern const char console_newline[];

// `text` with each LF as the tool prints it on the console.
std::string on_console(const std::string& text);

// The tool's own texts, as it prints them on the console. Inline, so that
// they are made before any table of the tests that uses them.
inline const std::string first = "Which file would you like to go first? ";
inline const std::string another = "Would you like to add another file? [y/n] ";
inline const std::string next = "Which file would you like to go next? ";
inline const std::string closing = on_console("XNQ successfully written.\n");
inline const std::string version_output =
    on_console("Quilvex version " QUILVEX_FILE_VERSION
               "  Copyright (c) 2026 The Quilvex authors\n"
               "Function: Creates xnq file.\n"
               "Options:\n"
               "\t-v\tPrints the version number.\n");

// Why a file that would bring the total past 0xffffffff is refused.
inline const std::string past_the_limit =
    "the total would pass 4 GiB less one byte, the most the layout format "
    "holds";

// The small files of the examples: a.bin of 16 bytes, empty.bin of none and
// c.bin of 291, made in the current directory; and the layout of a.bin
// alone.
inline const std::string a_bin_bytes = "0123456789abcdef";
void make_small_files();
inline const std::string a_layout =
    "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"\"\n";
// The layout of `count` names of a.bin, one after the other.
std::string many_a_bins(int count);
// A complete layout left by an earlier run.
inline const std::string old_layout =
    "v1.00\n0x00000000,\"old\"\n0x00000001,\"\"\n";

// A name that fills the path buffer, and one a byte shorter.
inline const std::string name79(79, 'l');
inline const std::string name78(78, 'm');

// A file name with blanks, a comma, a percent sign and, where the system
// allows them in names, double quotes.
extern const char odd_file_name[];

// How a message shows the C1 control C2 9B: escaped where it goes to a
// UTF-8 terminal (POSIX); as its two letters in code page 1252, where the
// Windows tests run.
extern const char c1_control_shown[];

// Why a name with control characters that names no file cannot be opened:
// it is missing on POSIX, and no valid name at all on Windows.
extern const char no_such_control_name[];

// What answers in UTF-16 or UTF-32 are to be saved as: "UTF-8", and where
// the system has code pages, "UTF-8 or ANSI".
extern const char save_answers_as[];

// A test that runs in a scratch directory of its own, which holds a.bin.
class in_scratch_with_a_bin : public ::testing::Test {
 protected:
  void SetUp() override { write_file("a.bin", a_bin_bytes); }
  scratch_directory scratch;
};

// Why the tests of a locale's character set skip under an emulator: the
// static programs there cannot load the converters that glibc reads a
// character set through, nor so the locale's reading of text.
inline const char static_program_and_locales[] =
    "a static program under the emulator reads no locale's character set";

// A character set other than UTF-8 in which a console shows text: on
// Windows a code page, on POSIX a locale's (made by the locales test).
struct console_character_set {
  std::string name;  // "932", or a locale such as "en_US.ISO-8859-1"
  // The code page that the tool's text_encoding takes for it: on POSIX 0,
  // the locale's.
  unsigned code_page;
};

// The character sets whose every character of one or two bytes the tests
// walk: single-byte ones, and the double-byte sets of Japanese, Chinese and
// Korean.
std::vector<console_character_set> walked_character_sets();

// Puts `set` in use as the console's, for the tool's console_code_page()
// in this process and for the tool run as a child; false where this
// machine lacks it. no_character_set_in_use() ends that.
bool use_character_set(const console_character_set& set);
void no_character_set_in_use();

// The one character that all of `bytes` make in `set`, as the system's own
// conversion reads them (Windows: MultiByteToWideChar; POSIX: iconv);
// false where they make none, or more than one.
bool decode_as_the_system_does(const console_character_set& set,
                               const std::string& bytes,
                               std::uint32_t* code_point);

struct run_result {
  int status = -1;  // exit status, or 128 + signal number
  std::string output;
  std::string errors;
};

// Runs the tool with `arguments` in the current directory, ended as hung
// past run_seconds, `input` written
// to its standard input through a pipe, its standard output sent to
// `output_path` when given (a device such as /dev/full; on Windows "<none>"
// for no standard output at all) or else captured.
run_result run_quilvex(const std::vector<std::string>& arguments,
                       const std::string& input,
                       const std::string& output_path = "");

// How long a run of the tool may take before it is ended as hung: every
// run here takes seconds at most, under a sanitizer or an emulator too.
constexpr int run_seconds = 30;

// POSIX only: runs `command` with sh -c in the current directory, the
// tool's path in $Q, standard input empty, and standard output and error
// captured: for redirections that only a shell makes, such as a closed
// descriptor (>&-). Both runs are ended, with their status 137, past
// `seconds`.
run_result run_shell(const std::string& command, int seconds = run_seconds);

// The tool as a child with its standard streams on pipes, for tests that
// answer each prompt as it appears, as a driving program would.
class quilvex_process {
 public:
  // With `broken_pipe_ignored`, the tool starts as from a parent that
  // ignores SIGPIPE: a reader that has gone is a write error it reports.
  // With `non_blocking`, its standard input and output (on Windows its
  // input alone, a PIPE_NOWAIT pipe) are left non-blocking, as a program
  // run before it may leave them.
  explicit quilvex_process(bool broken_pipe_ignored = false,
                           bool non_blocking = false);
  ~quilvex_process();
  quilvex_process(const quilvex_process&) = delete;
  quilvex_process& operator=(const quilvex_process&) = delete;

  // Reads standard output until it ends with `text`, for at most
  // `seconds`; false if it did not.
  bool wait_for_output_ending(const std::string& text, int seconds);
  void send(const std::string& bytes);
  // POSIX only: waits until the tool sleeps in poll(), as the kernel tells
  // (/proc/PID/wchan), for at most `seconds`; with `output_full`, until
  // besides its standard output's pipe is full, unread. False if it did
  // not: a tool that spins never sleeps there.
  bool wait_until_polling(int seconds, bool output_full);
  // Waits until the tool has read everything sent so far, for at most
  // `seconds`; false if it did not.
  bool wait_until_input_taken(int seconds);
  // Stops reading standard output, as a reader that goes away.
  void close_output();
  // Closes standard input, reads the rest of the output and standard error
  // and gives the exit status.
  int finish();
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  // A process id and descriptors on POSIX, handles on Windows.
  std::intptr_t pid_ = -1;
  std::intptr_t to_child_ = -1;
  std::intptr_t from_child_ = -1;
  std::intptr_t errors_from_child_ = -1;
  // Windows only: the child's own end of its input, to peek at.
  [[maybe_unused]] std::intptr_t child_input_ = -1;
  std::string output_;
  std::string errors_;
};

#endif  // QUILVEX_TEST_SUPPORT_H_
