#include "console_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

console_input::console_input(platform::file from, console_output* tied)
    : from_(from),
      tied_(tied),
      buffer_(static_cast<char*>(std::calloc(capacity, 1))) {
  next_ = end_ = buffer_;
  if (!buffer_) read_error_ = platform::from_errno(ENOMEM);
}

console_input::~console_input() {
  std::free(buffer_);
}

// Whether the `count` bytes at `bytes` may be the start of a byte-order
// mark that more bytes would decide: UTF-8's three bytes, or UTF-16's or
// UTF-32's mark with the first character after it.
static bool may_begin_a_mark(const char* bytes, std::size_t count) {
  auto begins = [&](const char* mark, std::size_t length) {
    return std::memcmp(bytes, mark, count < length ? count : length) == 0;
  };
  if (count >= 4) return false;
  return (count < 3 && begins("\xef\xbb\xbf", 3)) || begins("\xff\xfe", 2) ||
         begins("\xfe\xff", 2) || begins("\0\0\xfe\xff", 4);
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
    read_error_ =
        platform::read(from_, buffer_ + count, capacity - count, &got);
    ended_ = got.ends_input;
    lossy_ = lossy_ || got.lossy;
    count += got.count;
    unused_ += got.past_end;
  } while (!read_error_ && !ended_ && first_read_ &&
           may_begin_a_mark(buffer_, count));
  if (read_error_ || count == 0) return false;
  next_ = buffer_;
  end_ = next_ + count;
  if (tied_) tied_->note_echo(end_[-1] == '\n');
  if (first_read_) {
    first_read_ = false;
    return take_byte_order_mark();
  }
  return true;
}

bool console_input::take_byte_order_mark() {
  std::size_t count = static_cast<std::size_t>(end_ - next_);
  auto begins = [&](const char* mark, std::size_t length) {
    return count >= length && std::memcmp(next_, mark, length) == 0;
  };
  if (begins("\xef\xbb\xbf", 3)) {
    next_ += 3;
    return next_ != end_ || refill();
  }
  const char* refused = nullptr;
  if (begins("\xff\xfe\0\0", 4) || begins("\0\0\xfe\xff", 4)) {
    refused = "the answers are in UTF-32: save them as UTF-8 or ANSI";
  } else if (begins("\xff\xfe", 2) || begins("\xfe\xff", 2)) {
    // UTF-16 text has a zero byte in most characters' pairs, and in any
    // line end's; without one, FF FE or FE FF are a name's first bytes.
    if (count == 2 || (count >= 4 && (next_[2] == 0 || next_[3] == 0)))
      refused = "the answers are in UTF-16: save them as UTF-8 or ANSI";
  }
  if (!refused) return true;
  // None of it is read: whoever reads the input next gets all of it.
  read_error_ = platform::refusal(refused);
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

failure console_input::read_line_start(reply* typed, bool* lossy) {
  *lossy = lossy_ && next_ != end_;
  std::size_t length = 0;
  bool line_ended = false;
  while (length < longest_name) {
    if (next_ == end_) {
      if (!refill()) break;
      *lossy = *lossy || lossy_;
    }
    int c = get();
    line_ended = c == '\n';
    if (line_ended || c == end_of_input) break;
    typed->path_buffer[length++] = static_cast<char>(c);
  }
  typed->path_buffer[length] = '\0';
  typed->length = length;
  // A reply cut short by a failure is no reply.
  if (failed() || (length == 0 && !line_ended)) return why_ended();
  return failure();
}

// The length of `text` without a character that it cuts off at its end, in
// the encoding that the console shows, so that a name quoted in a message
// ends where a character ends.
static std::size_t whole_characters(const char* text, std::size_t length) {
  platform::text_encoding shown = platform::console_encoding();
  if (!shown.utf8) {
    std::size_t at = 0, last = 0;
    while (at < length) {
      last = at;
      at += platform::begins_double_byte(shown, text[at]) ? 2 : 1;
    }
    return at > length ? last : length;
  }
  // Back over up to three continuation bytes to the byte before them.
  std::size_t lead_at = length;
  while (lead_at > 0 && length - lead_at < 3 &&
         (static_cast<unsigned char>(text[lead_at - 1]) & 0xc0) == 0x80)
    --lead_at;
  if (lead_at == 0) return length;
  --lead_at;
  unsigned char lead = static_cast<unsigned char>(text[lead_at]);
  std::size_t needed = lead >= 0xf0   ? 4
                       : lead >= 0xe0 ? 3
                       : lead >= 0xc0 ? 2
                                      : 1;
  return length - lead_at < needed ? lead_at : length;
}

failure console_input::read_reply(reply* typed, bool whole_lines,
                                  platform::error* refused) {
  *refused = platform::error();
  if (tied_output_failed()) return tied_failure_;
  bool lossy = false;
  if (failure failed = read_line_start(typed, &lossy)) return failed;
  if (!whole_lines) return failure();
  if (typed->length == longest_name) {
    int after = get();
    if (after != '\n' && after != end_of_input) {
      skip_line();
      typed->length = whole_characters(typed->path_buffer, typed->length);
      typed->path_buffer[typed->length] = '\0';
      *refused = platform::refusal("the name is longer than 79 bytes");
      return failure();
    }
  }
  // Only a reply that holds a lost character, which stands as a '?': the
  // line's loss may lie in the answer read before it.
  if (lossy && std::memchr(typed->path_buffer, '?', typed->length))
    *refused = platform::refusal(
        "the console's code page cannot hold every character of the name");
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
    return failure("read error", why);
  return failure();
}

failure console_input::why_ended() const {
  // The console's own failure comes first: no question was seen after it.
  if (tied_failure_) return tied_failure_;
  if (!buffer_) return out_of_memory();
  if (read_error_) return failure("read error", read_error_);
  return failure("unexpected end of input", platform::error());
}
