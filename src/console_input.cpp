#include "console_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console_text.h"

console_input::console_input(platform::file from, bool typed_at_terminal,
                             console_output* tied)
    : from_(from),
      typed_at_terminal_(typed_at_terminal),
      tied_(tied),
      buffer_(static_cast<char*>(std::calloc(capacity, 1))) {
  next_ = end_ = buffer_;
  if (!buffer_) read_error_ = platform::from_errno(ENOMEM);
}

console_input::~console_input() {
  std::free(buffer_);
}

bool console_input::refill() {
  // The buffer is empty, so the read may wait for the user: show
  // everything printed so far first.
  if (tied_ && !tied_failure_) tied_failure_ = tied_->flush();
  if (ended_ || failed()) return false;
  // The first bytes are read until they tell whether they begin with a
  // byte-order mark, however few each read gives.
  std::size_t count = 0;
  lossy_ = false;
  do {
    platform::read_result got;
    read_error_ = platform::read(from_, typed_at_terminal_, buffer_ + count,
                                 capacity - count, &got);
    ended_ = got.ends_input;
    lossy_ |= got.lossy;
    count += got.count;
    unused_ += got.past_end;
  } while (!read_error_ && !ended_ && first_read_ &&
           find_byte_order_mark(buffer_, count, true) ==
               byte_order_mark::undecided);
  if (read_error_ || count == 0) return false;
  next_ = buffer_;
  end_ = next_ + count;
  // What a terminal echoes moves the cursor; with its echo off, the cursor
  // stays where the prompt left it.
  if (tied_ && typed_at_terminal_ && platform::echoes_input(from_))
    tied_->note_echo(end_[-1] == '\n');
  if (first_read_) {
    first_read_ = false;
    return take_byte_order_mark();
  }
  return true;
}

bool console_input::take_byte_order_mark() {
  std::size_t count = static_cast<std::size_t>(end_ - next_);
  // Asked with no more to come, the mark is never undecided.
  switch (find_byte_order_mark(next_, count, false)) {  // GCOVR_EXCL_BR_LINE
    case byte_order_mark::utf8:
      next_ += utf8_mark_length;
      return next_ != end_ || refill();
    case byte_order_mark::utf16:
      refused_input_ = message::answers_in_utf16;
      break;
    case byte_order_mark::utf32:
      refused_input_ = message::answers_in_utf32;
      break;
    case byte_order_mark::undecided:
    case byte_order_mark::none:
      return true;
  }
  // None of it is read: whoever reads the input next gets all of it.
  unused_ += count;
  next_ = end_;
  return false;
}

int console_input::after_carriage_return() {
  // A CR LF pair is one newline, even when a read splits it. A CR at the
  // very end of the input, or before anything else, stays a CR.
  if (next_ == end_ && !refill()) return '\r';
  if (*next_ == '\n') {
    ++next_;
    return '\n';
  }
  return '\r';
}

bool console_input::tied_output_failed() {
  if (tied_ && !tied_failure_) tied_failure_ = tied_->failed();
  return static_cast<bool>(tied_failure_);
}

failure console_input::read_line_start(reply* into, bool* lossy) {
  *lossy = lossy_ & (next_ != end_);
  std::size_t length = 0;
  bool line_ended = false;
  while (length < longest_name) {
    if (next_ == end_) {
      if (!refill()) break;
      *lossy |= lossy_;
    }
    int c = get();
    line_ended = c == '\n';
    if (line_ended || c == end_of_input) break;
    into->path_buffer[length++] = static_cast<char>(c);
  }
  into->path_buffer[length] = '\0';
  into->length = length;
  // A reply cut short by a failure is no reply.
  if (failed() || (length == 0 && !line_ended)) return why_ended();
  return failure();
}

failure console_input::read_reply(reply* into) {
  if (tied_output_failed()) return tied_failure_;
  bool lossy = false;
  if (failure failed = read_line_start(into, &lossy)) return failed;
  if (!typed_at_terminal_) return failure();
  message refused = message::none;
  if (into->length == longest_name) {
    int after = get();
    if (after != '\n' && after != end_of_input) {
      skip_line();
      // Quoted as far as it holds whole characters.
      into->length = whole_characters(console_encoding(), into->name());
      into->path_buffer[into->length] = '\0';
      refused = message::name_too_long;
    }
  }
  // Only a reply that holds a lost character: the line's loss may lie in
  // the answer read before it.
  // Only a Windows console loses characters to its code page: a POSIX
  // terminal gives its bytes as they are.
  if (refused == message::none && lossy &&  // GCOVR_EXCL_BR_LINE
                                            // GCOVR_EXCL_START
      std::memchr(into->path_buffer, platform::lost_character, into->length))
    refused = message::character_lost;
  // GCOVR_EXCL_STOP
  if (refused != message::none)
    return refused_name(failure(message::cannot_open, into->name(), refused));
  return failure();
}

failure console_input::read_answer(int* answer) {
  if (tied_output_failed()) return tied_failure_;
  *answer = get();
  if (*answer == end_of_input) return why_ended();
  get();
  // The answer may have been the input's last byte; a failure after it
  // still counts.
  if (failed()) return why_ended();
  return failure();
}

void console_input::skip_line() {
  for (int c = get(); c != '\n' && c != end_of_input; c = get()) {
  }
}

failure console_input::give_back_unread() {
  std::size_t unread = static_cast<std::size_t>(end_ - next_) + unused_;
  next_ = end_;
  unused_ = 0;
  if (platform::error why = platform::give_back(from_, unread))
    return failure(message::read_error, why);
  return failure();
}

failure console_input::why_ended() const {
  // The console's own failure comes first: no question was seen after it.
  if (tied_failure_) return tied_failure_;
  if (!buffer_) return out_of_memory();
  if (read_error_) return failure(message::read_error, read_error_);
  if (refused_input_ != message::none)
    return failure(message::read_error, refused_input_);
  return failure(message::unexpected_end, platform::error());
}
