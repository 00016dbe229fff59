#include "console_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

console_input::console_input(platform::file from, console_output* tied)
    : from_(from), tied_(tied), buffer_(new (std::nothrow) char[capacity]) {
  next_ = end_ = buffer_.get();
  if (!buffer_) read_error_ = platform::from_errno(ENOMEM);
}

bool console_input::refill() {
  // The buffer is empty, so the read may wait for the user: show
  // everything printed so far first.
  if (tied_ && !tied_failure_) tied_failure_ = tied_->flush();
  if (ended_ || failed()) return false;
  platform::read_result got;
  read_error_ = platform::read(from_, buffer_.get(), capacity, &got);
  ended_ = got.ends_input;
  lossy_ = got.lossy;
  if (read_error_ || got.count == 0) return false;
  next_ = buffer_.get();
  end_ = next_ + got.count;
  if (tied_) tied_->note_echo(end_[-1] == '\n');
  if (first_read_) {
    first_read_ = false;
    return skip_byte_order_mark();
  }
  return true;
}

bool console_input::skip_byte_order_mark() {
  static const char utf8[] = "\xef\xbb\xbf";
  std::size_t count = static_cast<std::size_t>(end_ - next_);
  if (count >= 3 && std::memcmp(next_, utf8, 3) == 0) {
    next_ += 3;
    return next_ != end_ || refill();
  }
  if (count >= 2 && ((next_[0] == '\xff' && next_[1] == '\xfe') ||
                     (next_[0] == '\xfe' && next_[1] == '\xff'))) {
    read_error_ = platform::refusal(
        "the answers are in UTF-16: save them as UTF-8 or ANSI");
    next_ = end_;
    return false;
  }
  return true;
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

failure console_input::read_reply(reply* name) {
  if (tied_output_failed()) return tied_failure_;
  name->lossy = lossy_ && next_ != end_;
  char* stored = name->path_buffer;
  char* const full = name->path_buffer + longest_name;
  bool line_ended = false;
  while (stored < full) {
    if (next_ == end_) {
      if (!refill()) break;
      name->lossy = name->lossy || lossy_;
    }
    // Plain bytes, up to a newline or a CR, are copied in one go: a
    // scripted run reads thousands of names.
    std::size_t available = std::min<std::size_t>(end_ - next_, full - stored);
    const void* newline = std::memchr(next_, '\n', available);
    std::size_t plain =
        newline ? static_cast<const char*>(newline) - next_ : available;
    if (const void* carriage_return = std::memchr(next_, '\r', plain))
      plain = static_cast<const char*>(carriage_return) - next_;
    std::memcpy(stored, next_, plain);
    stored += plain;
    next_ += plain;
    if (stored == full || next_ == end_) continue;
    // A newline, or a CR that may begin a CR LF pair.
    int c = get();
    line_ended = c == '\n';
    if (line_ended || c == end_of_input) break;
    *stored++ = static_cast<char>(c);
  }
  *stored = '\0';
  name->length = static_cast<std::size_t>(stored - name->path_buffer);
  // A reply cut short by a failure is no reply.
  if (failed() || (name->length == 0 && !line_ended)) return why_ended();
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

platform::error console_input::give_back_unread() {
  std::size_t unread = static_cast<std::size_t>(end_ - next_);
  next_ = end_;
  return platform::give_back(from_, unread);
}

failure console_input::why_ended() const {
  // The console's own failure comes first: no question was seen after it.
  if (tied_failure_) return tied_failure_;
  if (read_error_) return failure("read error", read_error_);
  return failure("unexpected end of input", platform::error());
}
