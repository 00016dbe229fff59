// The tool's system calls, as strace shows them: how many a long run and
// each file take, and what becomes of every descriptor it opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_input.h"
#include "output_buffer.h"
#include "test_support.h"
#include "test_support_posix.h"

namespace {

// A long script and a long layout take a handful of system calls, not one
// per line: the tool's buffers are full-sized.
TEST(SystemCallsPosix, ReadsAndWritesInBufferfuls) {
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
TEST(SystemCallsPosix, MeasuresEachFileInFourSystemCalls) {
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
TEST(SystemCallsPosix, GivesUpEveryDescriptorBeforeItReports) {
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
      // The holder says that it holds the lock through a FIFO.
      {"out.xnq locked by another program",
       "mkfifo locked && { flock -n out.xnq sh -c 'echo > locked; "
       "exec sleep 30' > /dev/null 2>&1 & } && read held < locked && "
       "$S \"$Q\" < s > /dev/null; status=$?; kill $!; exit $status",
       1},
      {"no memory for the input's buffer",
       "$S -E LD_PRELOAD=" + std::string(memory_faults_path()) +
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

}  // namespace
