/*
 * Buffers standard output, writing each newline as the platform's line ending, and tracks whether
 * a prompt leaves the cursor mid-line. Write errors wait in the buffer until flush(), failed() or
 * close() reports them.
 */
#include "console_output.h"

#include "invariant.h"

console_output::console_output(platform::file to)
    : file_(to),
      buffer_(to),
      shares_screen_(platform::is_terminal(to) &&
                     platform::is_terminal(
                         platform::standard_stream(platform::standard_error))) {
}

void console_output::print(std::string_view text) {
  // No caller prints an empty text.
  if (NEVER(text.empty())) return;
  // Text that ends without a newline, such as a prompt, leaves the line open.
  line_open_ = text.back() != '\n';
  for (std::size_t at = 0; at < text.size();) {
    std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) {
      buffer_.append(text.substr(at));
      return;
    }
    buffer_.append(text.substr(at, newline - at));
    buffer_.append(platform::console_line_ending);
    at = newline + 1;
  }
}

failure console_output::flush() {
  (void)buffer_.flush();  // its failure stays, for failed() to give
  return failed();
}

failure console_output::failed() const {
  return write_failure(buffer_.error());
}

failure console_output::write_failure(platform::error why) const {
  if (!why) return failure();
  if (!buffer_.allocated()) return out_of_memory();
  return failure(message::write_error, why);
}

failure console_output::close() {
  platform::error why = buffer_.flush();
  // The file is closed even when the flush failed; the flush's error is reported first.
  platform::error close_failed = platform::close(file_);
  if (!why) why = close_failed;
  return write_failure(why);
}

void console_output::note_echo(bool ends_in_newline) {
  line_open_ = !ends_in_newline;
}

bool console_output::begin_message() {
  // The message ends the line, so the flag is cleared.
  bool open = shares_screen_ && line_open_;
  line_open_ = false;
  return open;
}
