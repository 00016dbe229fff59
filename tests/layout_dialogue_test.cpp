// The dialogue run in-process, as at a terminal (a refused name is asked
// for again) and as from a script (the dialogue stops), on the same input.
#include "layout_dialogue.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostic.h"
#include "test_support.h"

namespace {

// status stays -1 unless the dialogue block ran. It is the value from report for a failure, or 0.
// The three strings are what .console, .errors and out.xnq hold afterwards.
struct dialogue_run {
  int status = -1;
  std::string output;
  std::string errors;
  std::string layout;
};

// Runs the dialogue on `input` in the current directory, its console
// output and standard error each caught in a file.
dialogue_run run_dialogue(const std::string& input, bool typed_at_terminal) {
  // The input is a plain file. Terminal or script behaviour is chosen only by typed_at_terminal,
  // which goes to both the reader and the dialogue.
  write_file(".input", input);
  int input_descriptor = open(".input", O_RDONLY);
  int console_descriptor = open(".console", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors_descriptor = open(".errors", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(input_descriptor, 0);
  EXPECT_GE(console_descriptor, 0);
  EXPECT_GE(errors_descriptor, 0);
  // Pending stderr text is flushed before descriptor 2 is pointed at .errors, so nothing written
  // earlier lands in the caught errors. The original descriptor is kept in saved_errors to restore
  // later.
  std::fflush(stderr);
  int saved_errors = dup(2);
  EXPECT_EQ(dup2(errors_descriptor, 2), 2);
  // Descriptor 2 now refers to .errors, so this second descriptor for it is no longer needed.
  close(errors_descriptor);

  dialogue_run run;
  {
    // Scoped so that console and reader end before the caught files are read back.
    console_output console(console_descriptor);
    console_input reader(input_descriptor, typed_at_terminal, &console);
    failure failed = run_layout_dialogue(reader, console, typed_at_terminal);
    EXPECT_FALSE(console.close());
    // report turns a failure into the exit status. A run with no failure counts as 0.
    run.status = failed ? report(console, failed) : 0;
  }
  // Flushed again so that everything written during the run is in .errors before descriptor 2 is
  // restored.
  std::fflush(stderr);
  EXPECT_EQ(dup2(saved_errors, 2), 2);
  close(saved_errors);
  close(input_descriptor);
  run.output = read_file(".console");
  run.errors = read_file(".errors");
  run.layout = read_file("out.xnq");
  return run;
}

// missing79 is 79 bytes, the longest name accepted, and names no file. line120 is 41 bytes past
// that limit, so it is quoted cut to 79.
const std::string missing79(79, 'q');
const std::string line120(120, 'm');
const std::string not_found = "\": No such file or directory\n";
const std::string too_long = "\": the name is longer than 79 bytes\n";
// past_the_limit is the reason text from test_support for a listing whose end would not fit in an
// offset.
const std::string past_4_gib = "\": " + past_the_limit + "\n";

struct dialogue_case {
  const char* what;
  bool typed_at_terminal;
  std::string input;
  int status;
  std::string output, errors, layout;
};

// At a terminal, a refused name shows the first question again (first + first) and the run goes
// on. From a script, the same refusal ends the run with status 1. Quoting a long line stops at 79
// bytes, minus any character cut there: 78 'u' plus two two-byte characters quotes only the 78
// 'u'. For "big", 3 GiB puts a.bin at 0xc0000000, 3 << 30, and ends at 0xc0000010 after its 16
// bytes. A second big would end at 6 GiB, so it is refused.
const dialogue_case dialogue_cases[] = {
    {"at a terminal, a missing name is asked again", true,
     "missing\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot open \"missing" + not_found, a_layout},
    {"at a terminal, a long line gives one message and one question", true,
     line120 + "\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot open \"" + line120.substr(0, 79) + too_long, a_layout},
    {"at a terminal, a long name is refused whole, not cut to one that exists",
     true, name79 + "x\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot open \"" + name79 + too_long, a_layout},
    {"at a terminal, a 79-byte name takes its newline: it is no answer", true,
     name79 + "\nn\n", 0, first + another + closing, "",
     "v1.00\n0x00000000,\"" + name79 + "\"\n0x00000003,\"\"\n"},
    {"at a terminal, a 79-byte name at the very end of the input is a name",
     true, name79, 1, first + another, "quilvex: unexpected end of input\n",
     ""},
    {"at a terminal, a long line is quoted up to its last whole character",
     true, std::string(78, 'u') + "\xc3\xa9\xc3\xa9\na.bin\nn\n", 0,
     first + first + another + closing,
     "quilvex: cannot open \"" + std::string(78, 'u') + too_long, a_layout},
    {"at a terminal, a three-byte character cut after two is left out", true,
     std::string(77, 'u') + "\xe2\x82\xac\na.bin\nn\n", 0,
     first + first + another + closing,
     "quilvex: cannot open \"" + std::string(77, 'u') + too_long, a_layout},
    {"at a terminal, a four-byte character cut after three is left out", true,
     std::string(76, 'u') + "\xf0\x9f\x98\x80\na.bin\nn\n", 0,
     first + first + another + closing,
     "quilvex: cannot open \"" + std::string(76, 'u') + too_long, a_layout},
    {"at a terminal, a four-byte character that ends at 79 bytes is kept", true,
     std::string(75, 'u') + "\xf0\x9f\x98\x80x\na.bin\nn\n", 0,
     first + first + another + closing,
     "quilvex: cannot open \"" + std::string(75, 'u') + "\xf0\x9f\x98\x80" +
         too_long,
     a_layout},
    {"from a script, a 79-byte name's newline is the next answer", false,
     name79 + "\nn\n", 1, first + another + next,
     "quilvex: cannot open \"\": empty file name\n", ""},
    {"at a terminal, a refused 79-character name takes its newline along", true,
     missing79 + "\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot open \"" + missing79 + not_found, a_layout},
    {"at a terminal, a file whose size cannot be taken is asked again", true,
     "/proc/cpuinfo\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot measure \"/proc/cpuinfo\": Invalid argument\n", a_layout},
    {"at a terminal, a file of 4 GiB is asked again", true,
     "four-gib\na.bin\nn\n", 0, first + first + another + closing,
     "quilvex: cannot list \"four-gib" + past_4_gib, a_layout},
    {"at a terminal, a file that would pass 4 GiB in all is asked again", true,
     "big\ny\nbig\na.bin\nn\n", 0,
     first + another + next + next + another + closing,
     "quilvex: cannot list \"big" + past_4_gib,
     "v1.00\n0x00000000,\"big\"\n0xc0000000,\"a.bin\"\n0xc0000010,\"\"\n"},
    {"at a terminal, the end of input after a refused name", true, "missing", 1,
     first + first,
     "quilvex: cannot open \"missing" + not_found +
         "quilvex: unexpected end of input\n",
     ""},
    {"from a script, a file whose size cannot be taken fails at its answer",
     false, "/proc/cpuinfo\ny\na.bin\nn\n", 1, first + another,
     "quilvex: cannot measure \"/proc/cpuinfo\": Invalid argument\n", ""},
    {"from a script, a long line is read by the reading rules", false,
     line120 + "\na.bin\nn\n", 1, first,
     "quilvex: cannot open \"" + line120.substr(0, 79) + not_found, ""},
    {"from a script, a file of 4 GiB fails at its answer", false,
     "four-gib\nn\n", 1, first + another,
     "quilvex: cannot list \"four-gib" + past_4_gib, ""},
};

TEST(LayoutDialogue, AsksAgainAtATerminalAndStopsInAScript) {
  for (const dialogue_case& c : dialogue_cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory. four-gib is 1 << 32 bytes, and its end, 0x100000000, needs
    // more than the eight hex digits of an offset line.
    scratch_directory scratch;
    write_file("a.bin", a_bin_bytes);
    write_file(name79, "lll");
    make_sparse_file("big", 3ull << 30);
    make_sparse_file("four-gib", 1ull << 32);
    dialogue_run run = run_dialogue(c.input, c.typed_at_terminal);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.layout, c.layout);
  }
}

// Every file refused at a terminal is closed before the question is asked
// again: with few descriptors to spare, many refusals still leave room to
// open the file finally named.
TEST(LayoutDialogue, ClosesEachRefusedFileBeforeAskingAgain) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  make_sparse_file("four-gib", 1ull << 32);
  std::string input;
  make_directory("dir");
  // Each round is refused three ways: four-gib when listed, /proc/cpuinfo when measured, and dir.
  // That makes 300 refusals before a.bin.
  for (int i = 0; i < 100; ++i)
    input += "four-gib\n/proc/cpuinfo\ndir\n";
  input += "a.bin\nn\n";

  rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  // dup(0) returns the lowest free descriptor, which is closed again at once. The limit is then
  // set 8 above it, a margin that also covers run_dialogue's own files. Any refused file left open
  // would use up the limit long before a.bin is named.
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit few = saved;
  few.rlim_cur = static_cast<rlim_t>(lowest_free + 8);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
  dialogue_run run = run_dialogue(input, true);
  // Restored straight after the run, before the checks, so that the rest of the test process keeps
  // its usual limit.
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.layout, a_layout);
}

}  // namespace
