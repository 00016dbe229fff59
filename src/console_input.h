// The console input stream: standard input as one buffered byte stream that
// serves both kinds of read of the dialogue, a reply line and an answer
// character, so that what one read leaves unread is what the next one sees.
#ifndef QUILVEX_CONSOLE_INPUT_H_
#define QUILVEX_CONSOLE_INPUT_H_

#include <cstddef>

#include "console_output.h"
#include "failure.h"
#include "platform.h"
#include "reply.h"

class console_input {
 public:
  static constexpr int end_of_input = -1;
  // As large as the output's buffer.
  static constexpr std::size_t capacity = output_buffer::capacity;

  // Reads from `from`, which is a terminal or console where
  // `typed_at_terminal` says so. Like std::cin and std::cout, the input is tied
  // to the console output: what has been printed is flushed before a read that
  // may wait, and only then, so that a user sees each prompt before the tool
  // waits, yet answers that are already buffered cost no write per prompt. Once
  // the output has failed nobody sees the questions, and the input gives no
  // more, buffered or not.
  console_input(platform::file from, bool typed_at_terminal,
                console_output* tied);
  console_input(const console_input&) = delete;
  console_input& operator=(const console_input&) = delete;
  ~console_input();

  // Reads a reply: characters up to and including the first newline, but
  // at most longest_name of them, followed by a zero. A newline read is
  // replaced by that zero; the rest of a longer line stays unread. Fails
  // when not even one character could be read, or when a failure cut the
  // reply short.
  //
  // Where the answers are typed at a terminal, one line is one name: a name
  // that fills the path buffer takes its line end with it, and a longer
  // line is read to its end and refused rather than cut to a name the user
  // never typed; so is a line that a Windows console could not give in its
  // code page. Such a refusal is a failure whose names_refused is set, and
  // the reply holds what it quotes.
  //
  // A UTF-8 byte-order mark at the very start of the input is no part of
  // the first reply; input in UTF-16 is refused at once.
  failure read_reply(reply* into);

  // Reads an answer: one character, then one more that is discarded
  // whatever it is (the answer line's newline). Fails when there is no
  // answer character, or when reading the second one failed.
  failure read_answer(int* answer);

  // Gives back what has been read ahead but not used, where the input is a
  // regular file: whoever reads it next starts just past the last byte the
  // dialogue used, as utilities that share their standard input do.
  failure give_back_unread();

  // Why get() gave end_of_input: the end of the input, a read that failed,
  // or the tied output's failure.
  failure why_ended() const;

 private:
  // The next character, with a CR LF pair read as one '\n'; end_of_input at
  // the end of the input or after a failure.
  int get() {
    if (next_ == end_ && !refill()) return end_of_input;
    unsigned char c = static_cast<unsigned char>(*next_++);
    if (c == '\r') return after_carriage_return();
    return c;
  }
  // Reads a reply as the scripted rules read it; `*lossy` tells whether a
  // character of it was lost to the console's code page.
  failure read_line_start(reply* into, bool* lossy);
  // Discards the rest of the current line, its newline included.
  void skip_line();
  bool refill();
  bool take_byte_order_mark();
  int after_carriage_return();
  bool tied_output_failed();
  bool failed() const {
    return read_error_ || refused_input_ != message::none || tied_failure_;
  }

  platform::file from_;
  bool typed_at_terminal_;
  console_output* tied_;
  bool first_read_ = true;
  bool ended_ = false;
  // The bytes in the buffer stand for characters that were lost.
  bool lossy_ = false;
  platform::error read_error_;
  // Input refused in the tool's own words, such as UTF-16.
  message refused_input_ = message::none;
  failure tied_failure_;
  char* next_;
  char* end_;
  // Bytes read that are not in the buffer and were never used: refused
  // input, or what followed a Control-Z. They are given back too.
  std::size_t unused_ = 0;
  // Allocated with calloc, which fails by returning nothing where new
  // would throw, so that a run without the memory reports it.
  char* buffer_;
};

#endif  // QUILVEX_CONSOLE_INPUT_H_
