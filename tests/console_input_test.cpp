#include "console_input.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output_buffer.h"
#include "test_support.h"

namespace {

// A descriptor from which exactly `bytes` can be read, then the end.
int input_holding(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(0, pipe(ends));
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  return ends[0];
}

// A pipe that holds `early` at once and gets `late` only once the reader
// has taken all of `early`, then its end, as a slow writer sends its
// answers: what the reader takes is split there, whatever the machine's
// load. Made `held`, it gets `late` only once release() is called too (or
// after 30 s, so that a read that waits for it still ends): whether a read
// waited for it is then told by late_sent(), not by the time it took.
class input_in_two_parts {
 public:
  input_in_two_parts(const std::string& early, const std::string& late,
                     bool held = false)
      : released_(!held) {
    EXPECT_EQ(0, pipe2(ends_, O_CLOEXEC));
    EXPECT_EQ(static_cast<ssize_t>(early.size()),
              write(ends_[1], early.data(), early.size()));
    writer_ = std::thread([this, late] {
      // Either end of a pipe tells how much it holds.
      EXPECT_TRUE(wait_until(
          [this] {
            int pending = -1;
            return ioctl(ends_[1], FIONREAD, &pending) == 0 && pending == 0;
          },
          30))
          << "the reader never took the first part";
      {
        std::unique_lock<std::mutex> lock(mutex_);
        release_.wait_for(lock, std::chrono::seconds(30),
                          [this] { return released_; });
        late_sent_ = true;
      }
      EXPECT_EQ(static_cast<ssize_t>(late.size()),
                write(ends_[1], late.data(), late.size()));
      close(ends_[1]);
    });
  }
  ~input_in_two_parts() {
    release();
    writer_.join();
    close(ends_[0]);
  }
  input_in_two_parts(const input_in_two_parts&) = delete;
  input_in_two_parts& operator=(const input_in_two_parts&) = delete;

  int descriptor() const { return ends_[0]; }
  // Sends `bytes` now, while `late` is held.
  void send(const std::string& bytes) {
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
              write(ends_[1], bytes.data(), bytes.size()));
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    release_.notify_one();
  }
  bool late_sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return late_sent_;
  }

 private:
  int ends_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable release_;
  bool released_;
  bool late_sent_ = false;
  std::thread writer_;
};

// A regular file holding `bytes`, open for reading from its start.
int file_holding(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  int descriptor = dup(fileno(file));
  std::fclose(file);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
            write(descriptor, bytes.data(), bytes.size()));
  EXPECT_EQ(0, lseek(descriptor, 0, SEEK_SET));
  return descriptor;
}

// What a program reading `descriptor` after the tool gets: the rest of the
// file once the input has given back what it read ahead.
std::string rest_of(console_input& input, int descriptor) {
  EXPECT_FALSE(input.give_back_unread());
  std::string rest;
  char buffer[256];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
    rest.append(buffer, static_cast<std::size_t>(got));
  return rest;
}

// Reads a reply as from a script, where any failure is the input's end.
bool read_scripted_reply(console_input& input, reply* typed) {
  failure failed = input.read_reply(typed);
  EXPECT_FALSE(failed.names_refused);
  return !failed;
}

struct reading_case {
  const char* what;
  std::string input;
  // R reads a reply, A reads an answer.
  std::string reads;
  // What each read gives: the reply, or the answer character; "<end>" when
  // the input has ended.
  std::vector<std::string> results;
  // What a program reading the input next gets, CR LF pairs as they
  // stand.
  std::string unread;
};

const reading_case reading_cases[] = {
    {"a name, then n", "a.bin\nn\n", "RA", {"a.bin", "n"}, ""},
    {"yes: y answers, e is discarded, s is the next name",
     "a\nyes\nn\n",
     "RARA",
     {"a", "y", "s", "n"},
     ""},
    {"no: only the n counts", "a\nno\n", "RA", {"a", "n"}, "\n"},
    {"N is not n", "a\nN\nb\nn\n", "RARA", {"a", "N", "b", "n"}, ""},
    {"a blank before n answers, the n is discarded",
     "a\n n\n",
     "RA",
     {"a", " "},
     "\n"},
    {"an empty answer line swallows the next line's first character",
     "a\n\nxb\nn\n",
     "RARA",
     {"a", "\n", "b", "n"},
     ""},
    {"a 78-character name and its newline fill the buffer",
     name78 + "\nn\n",
     "RA",
     {name78, "n"},
     ""},
    {"a 79-character name leaves its newline to be the answer",
     name79 + "\nzb\nn\n",
     "RARA",
     {name79, "\n", "b", "n"},
     ""},
    {"an 81-character line whose 80th character is n ends the list",
     name79 + "nx\n",
     "RA",
     {name79, "n"},
     "\n"},
    {"blanks, quotes, commas and percent signs stay in the name",
     " my \"x\" %s,1.bin \nn\n",
     "RA",
     {" my \"x\" %s,1.bin ", "n"},
     ""},
    {"a zero byte is stored like any other",
     std::string("a\0b\nn\n", 6),
     "RA",
     {std::string("a\0b", 3), "n"},
     ""},
    {"CR LF is one newline",
     "a.bin\r\ny\r\nb\r\nn\r\n",
     "RARA",
     {"a.bin", "y", "b", "n"},
     ""},
    {"CR LF after a 78-character name counts as one character",
     name78 + "\r\nn\r\n",
     "RA",
     {name78, "n"},
     ""},
    {"CR LF after a 79-character name is the answer",
     name79 + "\r\nzb\r\nn\r\n",
     "RARA",
     {name79, "\n", "b", "n"},
     ""},
    {"a lone CR is part of the name", "a\rb\nn\n", "RA", {"a\rb", "n"}, ""},
    {"a CR takes a place in the buffer like any other byte",
     "a\r" + std::string(80, 'x') + "\n",
     "R",
     {"a\r" + std::string(77, 'x')},
     "xxx\n"},
    {"a CR at the very end stays a CR", "a\r", "R", {"a\r"}, ""},
    {"a UTF-8 byte-order mark is no part of the first name",
     "\xef\xbb\xbf"
     "a\nn\n",
     "RA",
     {"a", "n"},
     ""},
    {"a UTF-8 byte-order mark alone is no input at all",
     "\xef\xbb\xbf",
     "R",
     {"<end>"},
     ""},
    {"a name may begin with U+FEC1, whose bytes begin like the mark",
     "\xef\xbb\x81x\nn\n",
     "RA",
     {"\xef\xbb\x81x", "n"},
     ""},
    {"a name may begin with the bytes FE FF when no zero byte follows",
     "\xfe\xffx.bin\nn\n",
     "RA",
     {"\xfe\xffx.bin", "n"},
     ""},
    {"a name may begin with FF when no FE follows",
     std::string("\xff"
                 "a\0b\nn\n",
                 7),
     "RA",
     {std::string("\xff"
                  "a\0b",
                  4),
      "n"},
     ""},
    {"a name may begin with FE when no FF follows",
     std::string("\xfe"
                 "a\0b\nn\n",
                 7),
     "RA",
     {std::string("\xfe"
                  "a\0b",
                  4),
      "n"},
     ""},
    {"FF FE and one byte more are a name", "\xff\xfex", "R", {"\xff\xfex"}, ""},
    {"FF FE after the start is part of a name",
     "a\ny\n\xff\xfe\nn\n",
     "RARA",
     {"a", "y", "\xff\xfe", "n"},
     ""},
    {"an n at the very end needs no newline", "a\nn", "RA", {"a", "n"}, ""},
    {"a name at the very end needs no newline", "a", "RA", {"a", "<end>"}, ""},
    {"no input at all", "", "R", {"<end>"}, ""},
    {"the input ends at an answer", "a\n", "RA", {"a", "<end>"}, ""},
    {"the input ends after an answer's first character",
     "a\ny",
     "RAR",
     {"a", "y", "<end>"},
     ""},
};

TEST(ConsoleInput, FollowsTheReadingRules) {
  for (const reading_case& c : reading_cases) {
    SCOPED_TRACE(c.what);
    int descriptor = file_holding(c.input);
    console_input input(descriptor, false, nullptr);
    reply name;
    std::vector<std::string> results;
    for (char read : c.reads) {
      if (read == 'R') {
        bool read_one = read_scripted_reply(input, &name);
        results.push_back(read_one ? std::string(name.name()) : "<end>");
        EXPECT_EQ(name.path_buffer[name.length], '\0');
      } else {
        int answer = 0;
        failure failed = input.read_answer(&answer);
        results.push_back(failed ? "<end>"
                                 : std::string(1, static_cast<char>(answer)));
      }
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(rest_of(input, descriptor), c.unread);
    EXPECT_STREQ(text_of(input.why_ended().what), "unexpected end of input");
    close(descriptor);
  }
}

// What a slow pipe gives in two parts reads as if it came at once: a name
// split across reads is one name, and a CR whose LF comes later is one
// newline with it.
TEST(ConsoleInput, JoinsWhatASlowPipeSplitsAcrossReads) {
  const struct {
    const char* early;
    const char* late;
  } cases[] = {
      {"a.bin\r", "\nn\n"},
      {"a.b", "in\nn\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.early);
    input_in_two_parts answers(c.early, c.late);
    console_input input(answers.descriptor(), false, nullptr);
    reply name;
    EXPECT_TRUE(read_scripted_reply(input, &name));
    EXPECT_EQ(name.name(), "a.bin");
    int answer = 0;
    EXPECT_FALSE(input.read_answer(&answer));
    EXPECT_EQ(answer, 'n');
    EXPECT_FALSE(read_scripted_reply(input, &name));
  }
}

// Read as a user types, one line is one name: a line past 79 bytes is
// refused whole, quoted up to the last whole character, and the next line
// is the next read; a name of exactly 79 bytes takes its newline with it.
// A '?' typed where nothing was lost is a name's own byte.
TEST(ConsoleInput, RefusesATypedLineLongerThanANameCanBe) {
  int descriptor =
      input_holding(name78 + "\xc3\xa9x\n" + name79 + "\nwhy?.bin\nn\n");
  console_input input(descriptor, true, nullptr);
  reply name;
  failure refused = input.read_reply(&name);
  EXPECT_TRUE(refused.names_refused);
  EXPECT_STREQ(text_of(refused.what), "cannot open");
  EXPECT_EQ(refused.file_name(), name78);
  char text[256];
  EXPECT_STREQ(describe_why(refused.reason, refused.why, text, sizeof text),
               "the name is longer than 79 bytes");
  EXPECT_FALSE(input.read_reply(&name));
  EXPECT_EQ(name.name(), name79);
  EXPECT_FALSE(input.read_reply(&name));
  EXPECT_EQ(name.name(), "why?.bin");
  int answer = 0;
  EXPECT_FALSE(input.read_answer(&answer));
  EXPECT_EQ(answer, 'n');
  failure ended = input.read_reply(&name);
  EXPECT_STREQ(text_of(ended.what), "unexpected end of input");
  EXPECT_FALSE(ended.names_refused);
  close(descriptor);
}

// The first bytes decide on a byte-order mark however the reads split
// them: a mark is never a name's bytes, and UTF-16 is refused whole, all
// of it left for whoever reads the input next.
TEST(ConsoleInput, DecidesOnAByteOrderMarkSplitAcrossReads) {
  const struct {
    std::string early, late;
    const char* name;  // nullptr: refused
    const char* refusal;
  } cases[] = {
      {"\xef",
       "\xbb\xbf"
       "a.bin\nn\n",
       "a.bin", nullptr},
      {"\xef\xbb",
       "\xbf"
       "a.bin\nn\n",
       "a.bin", nullptr},
      {"\xef\xbb\xbf", "a.bin\nn\n", "a.bin", nullptr},
      {"\xff",
       std::string("\xfe"
                   "a\0\n\0",
                   5),
       nullptr, "the answers are in UTF-16: save them as UTF-8"},
      {"\xff\xfe", std::string("a\0\n\0", 4), nullptr,
       "the answers are in UTF-16: save them as UTF-8"},
      // A line end after FF FE or FE FF may be half of a UTF-16 one.
      {"\xff\xfe\n", std::string("\0n\0\n\0", 5), nullptr,
       "the answers are in UTF-16: save them as UTF-8"},
      {"\xfe\xff\n", std::string("\0n\0\n\0", 5), nullptr,
       "the answers are in UTF-16: save them as UTF-8"},
      // The bare mark, and then the end.
      {"\xff\xfe", "", nullptr,
       "the answers are in UTF-16: save them as UTF-8"},
      // A one-letter UTF-16 file: the mark and four bytes in all.
      {"\xff\xfe", std::string("a\0", 2), nullptr,
       "the answers are in UTF-16: save them as UTF-8"},
      {std::string("\0\0\xfe", 3), std::string("\xff\0\0\0a", 5), nullptr,
       "the answers are in UTF-32: save them as UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.early + c.late);
    input_in_two_parts answers(c.early, c.late);
    console_input input(answers.descriptor(), false, nullptr);
    reply name;
    failure failed = input.read_reply(&name);
    if (c.name) {
      EXPECT_FALSE(failed);
      EXPECT_EQ(name.name(), c.name);
    } else {
      EXPECT_STREQ(text_of(failed.what), "read error");
      EXPECT_STREQ(text_of(failed.reason), c.refusal);
    }
  }
}

// A first line too short to hold a mark's four bytes is not held back
// waiting for more when it cannot begin one: a user who types a one-letter
// name, or a name whose first byte is a mark's but not its second, sees
// the next question at once.
TEST(ConsoleInput, WaitsForMoreOnlyWhereAMarkMayBegin) {
  for (const char* first_line : {"b\n",
                                 "\xff"
                                 "a\n",
                                 "\xfe"
                                 "a\n"}) {
    SCOPED_TRACE(first_line);
    input_in_two_parts answers(first_line, "n\n", true);
    console_input input(answers.descriptor(), false, nullptr);
    reply name;
    EXPECT_TRUE(read_scripted_reply(input, &name));
    EXPECT_FALSE(answers.late_sent()) << "the reply waited for the next line";
    EXPECT_EQ(std::string(name.name()) + "\n", first_line);
  }
}

// Only the input's first bytes can be a mark: a later read that ends on a
// mark's first byte, here the last of a 79-byte name, is taken at once.
TEST(ConsoleInput, WaitsForAMarkOnlyAtTheStart) {
  input_in_two_parts answers("x\n" + name78, "n\n", true);
  console_input input(answers.descriptor(), false, nullptr);
  reply name;
  EXPECT_TRUE(read_scripted_reply(input, &name));
  EXPECT_EQ(name.name(), "x");
  answers.send("\xff");
  EXPECT_TRUE(read_scripted_reply(input, &name));
  EXPECT_FALSE(answers.late_sent()) << "the reply waited for the next line";
  EXPECT_EQ(name.name(), name78 + "\xff");
}

TEST(ConsoleInput, LeavesRefusedInputWholeForTheNextReader) {
  const std::string utf16(
      "\xff\xfe"
      "a\0\n\0n\0\n\0",
      10);
  int descriptor = file_holding(utf16);
  console_input input(descriptor, false, nullptr);
  reply name;
  EXPECT_FALSE(read_scripted_reply(input, &name));
  EXPECT_EQ(rest_of(input, descriptor), utf16);
  close(descriptor);
}

off_t size_on_disk(int descriptor) {
  struct stat info;
  EXPECT_EQ(0, fstat(descriptor, &info));
  return info.st_size;
}

// Prompts reach the console before a read that may wait, and only then: a
// buffered answer costs no write.
TEST(ConsoleInput, FlushesTheConsoleOnlyBeforeAReadThatMayWait) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int written = fileno(file);
  console_output console(written);
  int descriptor = input_holding("a\ny\nb\nn\n");
  console_input input(descriptor, false, &console);
  reply name;
  int answer = 0;

  console.print("first? ");
  ASSERT_TRUE(read_scripted_reply(input, &name));
  EXPECT_EQ(size_on_disk(written), 7);  // flushed: the buffer was empty

  console.print("more? ");
  ASSERT_FALSE(input.read_answer(&answer));
  EXPECT_EQ(answer, 'y');
  console.print("next? ");
  ASSERT_TRUE(read_scripted_reply(input, &name));
  console.print("more? ");
  ASSERT_FALSE(input.read_answer(&answer));
  EXPECT_EQ(answer, 'n');
  EXPECT_EQ(size_on_disk(written), 7);  // all answered from the buffer

  console.print("next? ");
  EXPECT_FALSE(read_scripted_reply(input, &name));
  EXPECT_EQ(size_on_disk(written), 31);  // the read at the end flushed
  std::fclose(file);
  close(descriptor);
}

TEST(ConsoleInput, TellsAFailedReadOrConsoleWriteFromTheEnd) {
  int directory = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  console_input unreadable(directory, false, nullptr);
  reply name;
  failure unread = unreadable.read_reply(&name);
  EXPECT_STREQ(text_of(unread.what), "read error");
  EXPECT_EQ(unread.why.errno_value, EISDIR);
  close(directory);

  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  console_output console(full);
  int descriptor = input_holding("a\nn\n");
  console_input input(descriptor, false, &console);
  console.print(first);
  failure failed = input.read_reply(&name);
  EXPECT_STREQ(text_of(failed.what), "write error");
  EXPECT_EQ(failed.why.errno_value, ENOSPC);
  close(full);
  close(descriptor);
}

// A console that fails while the answers are already read ahead stops the
// next reply or answer, so that its failure, the first, is the one told.
TEST(ConsoleInput, StopsAtAConsoleThatFailsAfterTheAnswersAreReadAhead) {
  for (bool at_answer : {false, true}) {
    SCOPED_TRACE(at_answer ? "at an answer" : "at a reply");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    int shown = dup(fileno(file));
    std::fclose(file);
    console_output console(shown);
    int descriptor = input_holding("a\ny\nb\nn\n");
    console_input input(descriptor, false, &console);
    reply name;
    int answer = 0;
    ASSERT_FALSE(input.read_reply(&name));
    if (!at_answer) {
      ASSERT_FALSE(input.read_answer(&answer));
    }
    // The console's file fills up; a text too large to buffer goes
    // straight to it.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_EQ(shown, dup2(full, shown));
    close(full);
    console.print(std::string(output_buffer::capacity + 1, '?'));
    failure failed =
        at_answer ? input.read_answer(&answer) : input.read_reply(&name);
    EXPECT_STREQ(text_of(failed.what), "write error");
    EXPECT_EQ(failed.why.errno_value, ENOSPC);
    close(shown);
    close(descriptor);
  }
}

}  // namespace
