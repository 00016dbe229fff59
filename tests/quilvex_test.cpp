// The built tool, run as a user or a script runs it: arguments, piped
// answers, and what it leaves on the console and in out.xnq.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Blanks, a comma and a percent sign, and double quotes where the system
// allows them in a file name.
const std::string odd_name = odd_file_name;

// The files that every dialogue test can name.
void make_fixture_files() {
  make_small_files();
  write_file("b", "bb");
  write_file("s", "sss");
  write_file(" a.bin ", "12345");
  write_file(odd_name, "1234567");
  write_file(name79, std::string(79, '7'));
  make_sparse_file("big", 3ull << 30);          // 3 GiB, taking no room
  make_sparse_file("max", 0xffffffffull - 16);  // with a.bin, the most
  make_sparse_file("four-gib", 1ull << 32);     // 0 if cut to 32 bits
  make_directory("dir");
}

void make_fixture() {
  ASSERT_NO_FATAL_FAILURE(make_fixture_files());
}

// Whole runs from a script: what the tool prints and what it leaves in
// out.xnq, which held an older layout. A failure is one line on standard
// error and status 1, and it leaves out.xnq empty and no other file behind.
struct run_case {
  const char* what;
  std::string input;
  int status;
  std::string output;
  std::string errors;
  std::string layout;
};

const run_case run_cases[] = {
    {"one file", "a.bin\nn\n", 0, first + another + closing, "", a_layout},
    {"three files, one empty", "a.bin\ny\nempty.bin\ny\nc.bin\nn\n", 0,
     first + another + next + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"empty.bin\"\n"
     "0x00000010,\"c.bin\"\n0x00000133,\"\"\n"},
    {"the same file twice counts twice", "a.bin\ny\na.bin\nn\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"a.bin\"\n0x00000020,\"\"\n"},
    {"yes names the file s", "a.bin\nyes\nn\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"s\"\n0x00000013,\"\"\n"},
    {"N is not n", "a.bin\nN\nb\nno\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"b\"\n0x00000012,\"\"\n"},
    {"an empty answer line swallows a character", "a.bin\n\nxb\nn\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"b\"\n0x00000012,\"\"\n"},
    {"a 79-character name's newline is the next answer", name79 + "\nxb\nn\n",
     0, first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"" + name79 +
         "\"\n0x0000004f,\"b\"\n0x00000051,\"\"\n"},
    {"an 81-character line whose 80th character is n", name79 + "nx\n", 0,
     first + another + closing, "",
     "v1.00\n0x00000000,\"" + name79 + "\"\n0x0000004f,\"\"\n"},
    {"blanks, quotes, a comma and a percent sign stay in names",
     " a.bin \ny\n" + odd_name + "\nn\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\" a.bin \"\n0x00000005,\"" + odd_name +
         "\"\n0x0000000c,\"\"\n"},
    {"an answer script with CR LF line ends", "a.bin\r\ny\r\nc.bin\r\nn\r\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"c.bin\"\n0x00000133,\"\"\n"},
    {"an answer byte 0xff is a character, not the end", "a.bin\n\xff\nb\nn\n",
     0, first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"b\"\n0x00000012,\"\"\n"},
    {"an n at the very end needs no newline", "a.bin\nn", 0,
     first + another + closing, "", a_layout},
    {"one file of 3 GiB", "big\nn\n", 0, first + another + closing, "",
     "v1.00\n0x00000000,\"big\"\n0xc0000000,\"\"\n"},
    {"a total of exactly 0xffffffff", "max\ny\na.bin\nn\n", 0,
     first + another + next + another + closing, "",
     "v1.00\n0x00000000,\"max\"\n0xffffffef,\"a.bin\"\n0xffffffff,\"\"\n"},
    {"a missing first file", "missing\nn\n", 1, first,
     "quilvex: cannot open \"missing\": No such file or directory\n", ""},
    {"a missing later file", "a.bin\ny\nmissing\nn\n", 1,
     first + another + next,
     "quilvex: cannot open \"missing\": No such file or directory\n", ""},
    {"a directory", "dir\nn\n", 1, first,
     "quilvex: cannot measure \"dir\": Is a directory\n", ""},
    {"the layout file itself", "out.xnq\nn\n", 1, first,
     "quilvex: cannot measure \"out.xnq\": it is the layout file being "
     "written\n",
     ""},
    {"an empty reply", "\nn\n", 1, first,
     "quilvex: cannot open \"\": empty file name\n", ""},
    {"a blank then n answers, and the rest of the line is the next name",
     "a.bin\n n\n", 1, first + another + next,
     "quilvex: cannot open \"\": empty file name\n", ""},
    {"a name with a zero byte", std::string("a.bin\0x\nn\n", 11), 1, first,
     "quilvex: cannot open \"a.bin\\000x\": file name holds a zero byte\n", ""},
    {"a single file of 4 GiB", "four-gib\nn\n", 1, first + another,
     "quilvex: cannot list \"four-gib\": " + past_the_limit + "\n", ""},
    {"3 GiB twice", "big\ny\nbig\nn\n", 1, first + another + next + another,
     "quilvex: cannot list \"big\": " + past_the_limit + "\n", ""},
    {"one byte past 0xffffffff", "max\ny\na.bin\ny\nb\nn\n", 1,
     first + another + next + another + next + another,
     "quilvex: cannot list \"b\": " + past_the_limit + "\n", ""},
    {"control characters in a name are shown escaped",
     "a\033[31mred\rb\x7f\v\nn\n", 1, first,
     "quilvex: cannot open \"a\\033[31mred\\rb\\177\\v\": " +
         std::string(no_such_control_name) + "\n",
     ""},
    {"the last control character is escaped too", "a\037b\nn\n", 1, first,
     "quilvex: cannot open \"a\\037b\": " + std::string(no_such_control_name) +
         "\n",
     ""},
    {"a backslash is doubled, so that an escape is always one byte",
     "a\\033 b\nn\n", 1, first,
     "quilvex: cannot open \"a\\\\033 b\": No such file or directory\n", ""},
    {"C1 controls in UTF-8 are escaped, letters are not",
     "\xc3\xa9t\xc3\xa9\xc2\x9b"
     "31m\xc2\xa0\nn\n",
     1, first,
     "quilvex: cannot open \"\xc3\xa9t\xc3\xa9" +
         std::string(c1_control_shown) +
         "31m\xc2\xa0\": No such file or directory\n",
     ""},
    {"a UTF-8 byte-order mark is no part of the first name",
     "\xef\xbb\xbf"
     "a.bin\nn\n",
     0, first + another + closing, "", a_layout},
    {"answers in UTF-16 are refused at once",
     std::string("\xff\xfe"
                 "a\0.\0b\0i\0n\0\n\0n\0\n\0",
                 18),
     1, first,
     "quilvex: read error: the answers are in UTF-16: save them as " +
         std::string(save_answers_as) + "\n",
     ""},
    {"answers in big-endian UTF-16 are refused too",
     std::string("\xfe\xff\0a\0\n\0n\0\n", 10), 1, first,
     "quilvex: read error: the answers are in UTF-16: save them as " +
         std::string(save_answers_as) + "\n",
     ""},
    {"answers in UTF-32 are named as such",
     std::string("\xff\xfe\0\0a\0\0\0\n\0\0\0", 12), 1, first,
     "quilvex: read error: the answers are in UTF-32: save them as " +
         std::string(save_answers_as) + "\n",
     ""},
    {"and in big-endian UTF-32", std::string("\0\0\xfe\xff\0\0\0a\0\0\0\n", 12),
     1, first,
     "quilvex: read error: the answers are in UTF-32: save them as " +
         std::string(save_answers_as) + "\n",
     ""},
    {"a zero byte at the end of a name", std::string("a.bin\0\nn\n", 9), 1,
     first,
     "quilvex: cannot open \"a.bin\\000\": file name holds a zero byte\n", ""},
    {"the input ends at the first name", "", 1, first,
     "quilvex: unexpected end of input\n", ""},
    {"the input ends at an answer", "a.bin\n", 1, first + another,
     "quilvex: unexpected end of input\n", ""},
    {"the input ends inside the first name", "a.bin", 1, first + another,
     "quilvex: unexpected end of input\n", ""},
    {"the input ends at a later name", "a.bin\ny\n", 1, first + another + next,
     "quilvex: unexpected end of input\n", ""},
    {"the input ends at a later answer", "a.bin\ny\nc.bin\n", 1,
     first + another + next + another, "quilvex: unexpected end of input\n",
     ""},
};

TEST(Quilvex, WritesTheLayoutOrFailsWithoutLeavingOne) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    make_fixture();
    write_file("out.xnq", old_layout);
    std::vector<std::string> entries = scratch.entries();
    run_result result = run_quilvex({}, c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errors, on_console(c.errors));
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(read_file("out.xnq"), c.layout);
    EXPECT_EQ(scratch.entries(), entries);
  }
}

TEST(Quilvex, RunsTheDialogueForAnyCommandLineButDashVAlone) {
  const std::vector<std::vector<std::string>> dialogue_lines = {
      {}, {"-V"}, {"-vv"}, {"-"}, {"-v", "x"}, {"x", "-v"}, {"v"}};
  for (const auto& arguments : dialogue_lines) {
    std::string words;
    for (const std::string& argument : arguments)
      words += (words.empty() ? "" : " ") + argument;
    SCOPED_TRACE(arguments.empty() ? "no arguments" : words);
    scratch_directory scratch;
    make_fixture();
    run_result result = run_quilvex(arguments, "a.bin\nn\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, first + another + closing);
    EXPECT_EQ(read_file("out.xnq"), a_layout);
  }
}

TEST(Quilvex, PrintsTheVersionTextAndTouchesNoFile) {
  scratch_directory scratch;
  run_result result = run_quilvex({"-v"}, "a.bin\nn\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, version_output);
  EXPECT_EQ(result.errors, "");
  EXPECT_FALSE(file_exists("out.xnq"));

  write_file("out.xnq", old_layout);
  result = run_quilvex({"-v"}, "");
  EXPECT_EQ(result.output, version_output);
  EXPECT_EQ(read_file("out.xnq"), old_layout);
}

TEST(Quilvex, ReportsALayoutFileThatCannotBeCreatedBeforeAsking) {
  scratch_directory scratch;
  make_fixture();
  make_directory("out.xnq");
  run_result result = run_quilvex({}, "a.bin\nn\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot create \"out.xnq\": Is a directory\n"));
}

// Every listed file's bytes sit at its offset when the files are laid end
// to end, and the total is the length of the whole.
TEST(Quilvex, OffsetsMatchTheFilesLaidEndToEnd) {
  scratch_directory scratch;
  std::vector<std::string> names;
  std::string answers;
  unsigned seed = 12345;
  for (int i = 0; i < 40; ++i) {
    std::string name = "part " + std::to_string(i) + ".bin";
    std::string bytes;
    seed = seed * 1103515245 + 12345;
    std::size_t size = i % 7 == 3 ? 0 : (seed >> 8) % 5000;
    for (std::size_t j = 0; j < size; ++j)
      bytes += static_cast<char>((seed >> 3) + j * 31);
    write_file(name, bytes);
    names.push_back(name);
    if (i % 10 == 9) names.push_back(names[i / 2]);  // some twice
  }
  // The files laid end to end, as cat(1) would lay them.
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    answers += names[i] + (i + 1 < names.size() ? "\ny\n" : "\nn\n");
    joined += read_file(names[i]);
  }

  ASSERT_EQ(run_quilvex({}, answers).status, 0);
  std::istringstream layout(read_file("out.xnq"));
  std::string line;
  ASSERT_TRUE(std::getline(layout, line));
  EXPECT_EQ(line, "v1.00");
  for (const std::string& name : names) {
    ASSERT_TRUE(std::getline(layout, line));
    unsigned long offset = std::stoul(line.substr(2, 8), nullptr, 16);
    EXPECT_EQ(line.substr(10), ",\"" + name + "\"");
    std::string bytes = read_file(name);
    EXPECT_EQ(joined.substr(offset, bytes.size()), bytes) << name;
  }
  ASSERT_TRUE(std::getline(layout, line));
  EXPECT_EQ(line.substr(10), ",\"\"");
  EXPECT_EQ(std::stoul(line.substr(2, 8), nullptr, 16), joined.size());
  EXPECT_FALSE(std::getline(layout, line));
}

// A program driving the tool through pipes reads each prompt before it
// writes the answer; the tool must show every prompt before it waits.
TEST(Quilvex, ShowsEachPromptToAProgramDrivingItThroughPipes) {
  scratch_directory scratch;
  make_fixture();
  quilvex_process tool;
  ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
  tool.send("a.bin\n");
  ASSERT_TRUE(tool.wait_for_output_ending(another, 10));
  tool.send("y\n");
  ASSERT_TRUE(tool.wait_for_output_ending(next, 10));
  tool.send("c.bin\r\n");
  ASSERT_TRUE(tool.wait_for_output_ending(another, 10));
  tool.send("n\n");
  ASSERT_TRUE(tool.wait_for_output_ending(closing, 10));
  EXPECT_EQ(tool.finish(), 0);
  EXPECT_EQ(tool.output(), first + another + next + another + closing);
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"c.bin\"\n"
            "0x00000133,\"\"\n");
}

// A file's size is taken at the answer that follows its name, so a file
// that grows in between is listed with its grown size.
TEST(Quilvex, TakesEachSizeAtTheAnswerThatFollowsTheName) {
  scratch_directory scratch;
  write_file("growing.bin", "0123");
  quilvex_process tool;
  ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
  tool.send("growing.bin\n");
  ASSERT_TRUE(tool.wait_for_output_ending(another, 10));
  write_file("growing.bin", "0123456789");
  tool.send("n\n");
  EXPECT_EQ(tool.finish(), 0);
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"growing.bin\"\n0x0000000a,\"\"\n");
}

// A second run in the same folder is refused before it empties anything,
// and the first one's layout is whole.
TEST(Quilvex, RefusesASecondRunWhileTheFirstWrites) {
  scratch_directory scratch;
  make_small_files();
  quilvex_process first_run;
  ASSERT_TRUE(first_run.wait_for_output_ending(first, 10));
  first_run.send("a.bin\ny\n");
  ASSERT_TRUE(first_run.wait_for_output_ending(next, 10));
  run_result second_run = run_quilvex({}, "c.bin\nn\n");
  EXPECT_EQ(second_run.status, 1);
  EXPECT_EQ(second_run.output, "");
  EXPECT_EQ(second_run.errors,
            on_console("quilvex: cannot create \"out.xnq\": it is locked by "
                       "another program\n"));
  // A writer that ignores the lock: what it adds past the layout is cut.
  {
    std::ofstream intruder("out.xnq", std::ios::binary | std::ios::app);
    intruder << std::string(100, 'g');
    ASSERT_TRUE(intruder.flush());
  }
  first_run.send("c.bin\nn\n");
  EXPECT_EQ(first_run.finish(), 0);
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"c.bin\"\n"
            "0x00000133,\"\"\n");
  // Once the first run has ended, the next may start.
  EXPECT_EQ(run_quilvex({}, "a.bin\nn\n").status, 0);
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

std::string answers_for_many_prompts() {
  std::string answers = "a.bin\n";
  for (int i = 0; i < 1000; ++i)
    answers += "y\na.bin\n";
  return answers + "y\n";
}

// A reader of standard output that goes away is a write error, wherever
// it happens: while prompts are still buffered the layout is left empty;
// once only the closing message is left, the layout is complete.
TEST(Quilvex, ReportsAReaderOfItsOutputThatHasGone) {
  const std::string many_answers = answers_for_many_prompts();
  const std::string broken_pipe = "quilvex: write error: Broken pipe\n";
  const struct {
    const char* what;
    std::string answers_before, answers_after;
    std::string layout;
    std::string errors;
  } cases[] = {
      {"an n that is the input's last byte", "", "a.bin\nn", "", broken_pipe},
      {"an n and its newline", "", "a.bin\nn\n", "", broken_pipe},
      {"the closing message", "a.bin\n", "n\n", a_layout, broken_pipe},
      {"answers that fill the console's buffer, then a missing name", "",
       many_answers + "missing\nn\n", "", broken_pipe},
      // Gone between an answer and its newline: nothing is written after
      // that before the file is found too large, and that is the failure.
      {"a file too large, found after the reader has gone", "four-gib\ny", "\n",
       "", "quilvex: cannot list \"four-gib\": " + past_the_limit + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    make_fixture();
    write_file("out.xnq", old_layout);
    quilvex_process tool(true);
    ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
    if (!c.answers_before.empty()) {
      tool.send(c.answers_before);
      ASSERT_TRUE(tool.wait_for_output_ending(another, 10));
    }
    tool.close_output();
    tool.send(c.answers_after);
    EXPECT_EQ(tool.finish(), 1);
    EXPECT_EQ(tool.errors(), on_console(c.errors));
    EXPECT_EQ(read_file("out.xnq"), c.layout);
  }
}

}  // namespace
