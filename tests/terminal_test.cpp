// The tool on a real terminal, through tmux: what a user sees and types.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "test_support.h"
#include "test_support_posix.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
  int seen = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++seen;
  return seen;
}

// The prompts as the screen shows them, without the trailing blank.
const std::string first_shown = first.substr(0, first.size() - 1);
const std::string another_shown = another.substr(0, another.size() - 1);
const std::string next_shown = next.substr(0, next.size() - 1);

// Each test drives the tool on a terminal of its own, which tmux provides,
// in a scratch directory that holds a.bin.
class Terminal : public in_scratch_with_a_bin {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux > /dev/null") != 0)
      GTEST_SKIP() << "tmux is not installed";
    in_scratch_with_a_bin::SetUp();
  }
};

// Each prompt must be on the screen before the tool waits for the reply;
// a mistyped name is reported and asked for again.
TEST_F(Terminal, ShowsEachPromptAndAsksAgainAfterAMistypedName) {
  make_small_files();
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");

  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  screen.type("missing.bin");
  ASSERT_TRUE(screen.shows(
      "quilvex: cannot open \"missing.bin\": No such file or directory"))
      << screen.screen();
  ASSERT_TRUE(screen.shows(first_shown, 2)) << screen.screen();
  screen.type("a.bin");
  ASSERT_TRUE(screen.shows(another_shown)) << screen.screen();
  screen.type("y");
  ASSERT_TRUE(screen.shows(next_shown)) << screen.screen();
  screen.type("c.bin");
  ASSERT_TRUE(screen.shows(another_shown, 2)) << screen.screen();
  screen.type("n");
  ASSERT_TRUE(screen.shows("XNQ successfully written.\n[status 0]"))
      << screen.screen();
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"a.bin\"\n0x00000010,\"c.bin\"\n"
            "0x00000133,\"\"\n");
}

// At a terminal a name is checked when it is typed: a file whose size
// cannot be taken, or that is past the format's limit, is refused then,
// and a long line gives one message and one question again.
TEST_F(Terminal, RefusesWhatCannotBeListedWhenTheNameIsTyped) {
  make_sparse_file("four-gib", 1ull << 32);
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");

  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  screen.type("/proc/cpuinfo");
  ASSERT_TRUE(screen.shows(
      "/proc/cpuinfo\nquilvex: cannot measure \"/proc/cpuinfo\": Invalid "
      "argument\n" +
      std::string(first_shown)))
      << screen.screen();
  screen.type("four-gib");
  ASSERT_TRUE(screen.shows("quilvex: cannot list \"four-gib\": " +
                           past_the_limit + "\n" + std::string(first_shown)))
      << screen.screen();
  std::string long_name(120, 'm');
  screen.type(long_name);
  ASSERT_TRUE(screen.shows("quilvex: cannot open \"" + long_name.substr(0, 79) +
                           "\": the name is longer than 79 bytes\n" +
                           first_shown))
      << screen.screen();
  // A long line that holds a CR typed as it is (Control-V Control-M) is
  // still one line: nothing after the CR is taken for a name.
  std::string long_line(80, 'r');
  screen.write(long_line);
  screen.press("C-v C-m");
  screen.type("tail");
  ASSERT_TRUE(screen.shows("quilvex: cannot open \"" + long_line.substr(0, 79) +
                           "\": the name is longer than 79 bytes\n" +
                           first_shown))
      << screen.screen();
  screen.type("a.bin");
  ASSERT_TRUE(screen.shows(another_shown)) << screen.screen();
  screen.type("n");
  ASSERT_TRUE(screen.shows("XNQ successfully written.\n[status 0]"))
      << screen.screen();
  std::string shown = screen.screen();
  EXPECT_EQ(count_of(shown, first_shown), 5) << shown;
  EXPECT_EQ(count_of(shown, "quilvex:"), 4) << shown;
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

// Refusing out.xnq typed as an input name closes the descriptor opened to
// look at it; the lock on out.xnq, held by the open file and not by the
// process, stays: another program's record lock is still refused.
TEST_F(Terminal, KeepsItsLockOnOutXnqWhenItRefusesItAsAnInputName) {
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  screen.type("out.xnq");
  ASSERT_TRUE(
      screen.shows("quilvex: cannot measure \"out.xnq\": it is the "
                   "layout file being written\n" +
                   first_shown))
      << screen.screen();
  int layout = open("out.xnq", O_RDWR | O_CLOEXEC);
  ASSERT_GE(layout, 0);
  struct flock whole_file = {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(layout, F_SETLK, &whole_file), -1)
      << "another program locked out.xnq while the tool wrote it";
  close(layout);
  screen.type("a.bin");
  ASSERT_TRUE(screen.shows(another_shown)) << screen.screen();
  screen.type("n");
  ASSERT_TRUE(screen.shows("[status 0]")) << screen.screen();
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

// Control-D twice ends a line that has no newline, and the input: the
// name is refused, and the question asked again meets the end at once,
// with no further read waiting for the user.
TEST_F(Terminal, ReadsNothingMoreAfterTheEndOfInput) {
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  screen.press("m i s s i n g C-d C-d");
  ASSERT_TRUE(screen.shows(
      std::string(first_shown) +
      " missing\nquilvex: cannot open \"missing\": No such file or "
      "directory\n" +
      first_shown + "\nquilvex: unexpected end of input\n[status 1]"))
      << screen.screen();
  EXPECT_EQ(read_file("out.xnq"), "");
}

// A line longer than a name, ended by Control-D twice rather than Enter:
// the name is refused whole, and dropping the rest of it stops at the end.
TEST_F(Terminal, RefusesALongLineThatEndsTheInput) {
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  std::string keys;
  for (int i = 0; i < 100; ++i)
    keys += "m ";
  screen.press(keys + "C-d C-d");
  ASSERT_TRUE(screen.shows("\": the name is longer than 79 bytes\n" +
                           first_shown +
                           "\nquilvex: unexpected end of input\n[status 1]"))
      << screen.screen();
  EXPECT_EQ(read_file("out.xnq"), "");
}

// Waits up to 10 s for `condition`; true once it holds.
bool waits_for(const std::function<bool()>& condition) {
  return wait_until(condition, 10, 10);
}

// The bytes that the process whose id the file "pid" holds has read so
// far, as the kernel counts them, or -1.
long long bytes_read_by_tool() {
  if (!file_exists("pid")) return -1;
  return bytes_read_by(std::atoi(read_file("pid").c_str()));
}

// Waits up to 5 s for the tool, run as `...; echo $? > status`, to end
// once its terminal has gone; true when it has written its status.
bool ended_after_hang_up() {
  return wait_until(
      [] {
        return file_exists("status") &&
               read_file("status").find('\n') != std::string::npos;
      },
      5, 100);
}

// A terminal that goes away under a typed answer (its window closed, the
// connection dropped) is a read error, not an answer, for a tool that
// outlives the hang-up.
TEST_F(Terminal, ReportsAHangUpAsAReadError) {
  {
    tmux_session screen("trap '' HUP; " + quilvex_path() +
                        " 2> errors; echo $? > status; sleep 60");
    ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
    screen.type("a.bin");
    ASSERT_TRUE(screen.shows(another_shown)) << screen.screen();
    screen.press("y");
  }
  ASSERT_TRUE(ended_after_hang_up());
  EXPECT_EQ(read_file("status"), "1\n");
  EXPECT_EQ(read_file("errors"), "quilvex: read error: Input/output error\n");
  EXPECT_EQ(read_file("out.xnq"), "");
}

// A name typed and sent with Control-D but never ended, then the hang-up:
// the reply that the hang-up cut short is no name, and nothing more is
// asked.
TEST_F(Terminal, TakesNoNameThatAHangUpCutShort) {
  {
    tmux_session screen("trap '' HUP; sh -c 'echo $$ > pid; exec \"$0\"' " +
                        quilvex_path() +
                        " > console 2> errors; echo $? > status; sleep 60");
    ASSERT_TRUE(waits_for([] {
      return file_exists("console") && read_file("console") == first;
    }));
    // Asked, and so waiting in its read of the terminal.
    long long before = bytes_read_by_tool();
    ASSERT_GE(before, 0);
    screen.press("a . b i n C-d");
    ASSERT_TRUE(waits_for([&] { return bytes_read_by_tool() >= before + 5; }))
        << "the tool never read the name";
  }
  ASSERT_TRUE(ended_after_hang_up());
  EXPECT_EQ(read_file("status"), "1\n");
  EXPECT_EQ(read_file("console"), first);
  EXPECT_EQ(read_file("errors"), "quilvex: read error: Input/output error\n");
  EXPECT_EQ(read_file("out.xnq"), "");
}

TEST_F(Terminal, EndOfInputAtTheTerminalFailsAndLeavesNoLayout) {
  tmux_session screen(quilvex_path() + "; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(first_shown)) << screen.screen();
  screen.type("a.bin");
  ASSERT_TRUE(screen.shows(another_shown)) << screen.screen();
  // Control-D at the start of a line: the end of the input. The message
  // starts a line of its own, not the prompt's.
  screen.press("C-d");
  ASSERT_TRUE(screen.shows(std::string(another_shown) +
                           "\nquilvex: unexpected end of input\n[status 1]"))
      << screen.screen();
  EXPECT_EQ(read_file("out.xnq"), "");
}

// Answers from a script, prompts on the terminal: the prompts wait in the
// buffer, but a failure's message still comes after them, on a line of its
// own.
TEST_F(Terminal, ShowsAFailureAfterThePromptsBeforeIt) {
  write_file("answers", "a.bin\ny\nmissing\nn\n");
  tmux_session screen(quilvex_path() +
                      " < answers; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(
      "Which file would you like to go first? Would you like to add another "
      "file? [y/n] Which file would you like to go next?\nquilvex: cannot "
      "open \"missing\": No such file or directory\n[status 1]"))
      << screen.screen();
}

// Where a message starts depends on what shares the screen: after a prompt
// that no echo has ended, on a line of its own; after a prompt that went
// elsewhere, where the echoed name left the cursor.
TEST_F(Terminal, StartsAMessageWhereTheCursorStands) {
  const struct {
    const char* before;  // run by the shell before the tool
    const char* redirection;
    const char* type;  // typed at the terminal, if anything
    std::string shown;
  } cases[] = {
      {"", " < answers", "",
       first_shown + "\nquilvex: cannot open \"missing\": No such file or "
                     "directory\n[status 1]"},
      {"", " > /dev/null", "missing",
       "$ missing\nquilvex: cannot open \"missing\": No such file or "
       "directory\n"},
      // With the echo off, what is typed leaves the cursor after the prompt.
      {"stty -echo; ", "", "missing",
       "$ " + first_shown +
           "\nquilvex: cannot open \"missing\": No such file or "
           "directory\n" +
           first_shown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + c.redirection);
    scratch_directory scratch;
    write_file("answers", "missing\nn\n");
    tmux_session screen(std::string(c.before) + "printf '$ '; " +
                        quilvex_path() + c.redirection +
                        "; echo \"[status $?]\"; sleep 60");
    if (*c.type) {
      // Typed once the shell's own prompt shows: with the tool's prompt
      // sent elsewhere, the echo follows the shell's.
      ASSERT_TRUE(screen.shows("$")) << screen.screen();
      screen.type(c.type);
    }
    ASSERT_TRUE(screen.shows(c.shown)) << screen.screen();
  }
}

// The first message of a run that has printed nothing starts where the
// cursor stands, on a line of its own already: no empty line before it.
TEST_F(Terminal, StartsTheFirstMessageWithoutAnEmptyLine) {
  make_directory("out.xnq");
  tmux_session screen("printf '$\\n'; " + quilvex_path() +
                      "; echo \"[status $?]\"; sleep 60");
  ASSERT_TRUE(screen.shows(
      "$\nquilvex: cannot create \"out.xnq\": Is a directory\n[status 1]"))
      << screen.screen();
}

// Answers typed ahead, before the tool reads, on a terminal that gives what
// it has at once (not line by line): each refusal still comes after the
// prompt that it answers, and the prompts after it; the last answer ends
// the run with a layout.
TEST_F(Terminal, ShowsEachRefusalAfterThePromptItAnswers) {
  // The tool starts once the test opens the FIFO "go".
  ASSERT_EQ(0, mkfifo("go", 0600));
  tmux_session screen("stty -icanon; : < go; " + quilvex_path() +
                      " > console 2>&1; echo $? > status; sleep 60");
  for (const char* line : {"missing1", "missing2", "a.bin", "n"})
    screen.type(line);
  // Echoed, and so all in the terminal's queue before the tool starts.
  ASSERT_TRUE(screen.shows("missing2\na.bin\nn")) << screen.screen();
  write_file("go", "");
  ASSERT_TRUE(ended_after_hang_up());
  EXPECT_EQ(read_file("status"), "0\n");
  const std::string missing = ": No such file or directory\n";
  EXPECT_EQ(read_file("console"), first + "quilvex: cannot open \"missing1\"" +
                                      missing + first +
                                      "quilvex: cannot open \"missing2\"" +
                                      missing + first + another + closing);
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

// The terminal hangs up right after the last answer, whose line end never
// comes, on a terminal that gives what it has at once: a read error, not
// the end of the list.
TEST_F(Terminal, ReportsAHangUpAfterTheLastAnswer) {
  // The tool starts once the test opens the FIFO "go".
  ASSERT_EQ(0, mkfifo("go", 0600));
  {
    tmux_session screen("stty -icanon; trap '' HUP; : < go; " + quilvex_path() +
                        " > console 2> errors; echo $? > status; sleep 60");
    screen.type("a.bin");
    screen.press("n");
    ASSERT_TRUE(screen.shows("a.bin\nn")) << screen.screen();
    write_file("go", "");
    // The second question is shown only before the tool waits for the
    // character after the answer.
    ASSERT_TRUE(waits_for([] {
      return file_exists("console") && read_file("console") == first + another;
    })) << read_file("console");
  }
  ASSERT_TRUE(ended_after_hang_up());
  EXPECT_EQ(read_file("status"), "1\n");
  EXPECT_EQ(read_file("errors"), "quilvex: read error: Input/output error\n");
  EXPECT_EQ(read_file("out.xnq"), "");
}

}  // namespace
