// The console output stream: standard output through a buffer of the tool's
// own. Text waits in the buffer until the console input stream is about to
// wait for the user, or a failure is about to be reported, so a scripted
// run pays no write per prompt. It also knows where the cursor stands, so
// that a failure's message starts on a line of its own.
#ifndef QUILVEX_CONSOLE_OUTPUT_H_
#define QUILVEX_CONSOLE_OUTPUT_H_

#include <string_view>

#include "failure.h"
#include "output_buffer.h"
#include "platform.h"

class console_output {
 public:
  explicit console_output(platform::file to);
  console_output(const console_output&) = delete;
  console_output& operator=(const console_output&) = delete;

  // Each line break in `text` is written as the platform's line ending. A
  // failure is remembered, and given by the next flush() or close().
  void print(std::string_view text);
  failure flush();
  // The first failure to write, if any, without writing more.
  failure failed() const;
  // Flushes and closes the stream: a write error that the system reports
  // only then is caught too.
  failure close();

  // Told of each read of input that a terminal echoed: a line that ends in
  // a newline leaves the cursor at the start of a line.
  void note_echo(bool ends_in_newline);
  // True when a message about to be printed on standard error must first
  // break the line, as a prompt is still open on the screen that both
  // share. The message ends the line.
  bool begin_message();

 private:
  failure write_failure(platform::error why) const;

  platform::file file_;
  output_buffer buffer_;
  // This output and standard error go to one terminal.
  bool shares_screen_;
  bool line_open_ = false;
};

#endif  // QUILVEX_CONSOLE_OUTPUT_H_
