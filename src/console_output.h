// The console output stream: standard output through a buffer of the tool's
// own. Text waits in the buffer until the console input stream is about to
// wait for the user, or a failure is about to be reported, so a scripted
// run pays no write per prompt.
#ifndef QUILVEX_CONSOLE_OUTPUT_H_
#define QUILVEX_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <string_view>

#include "platform.h"

class console_output {
 public:
  explicit console_output(int descriptor);
  console_output(const console_output&) = delete;
  console_output& operator=(const console_output&) = delete;

  // Each line break in `text` is written as the platform's line ending.
  platform::error print(std::string_view text);
  // Writes out what is buffered.
  platform::error flush();
  // Flushes and closes the descriptor: a write error that the system
  // reports only then is caught too.
  platform::error close();

  // Where a failure's message lands on the screen. `shares_screen`: this
  // output and standard error go to the same terminal. `input_echoed`: the
  // user types the input there, and its echo moves the cursor.
  void set_screen(bool shares_screen, bool input_echoed) {
    shares_screen_ = shares_screen;
    input_echoed_ = input_echoed;
  }
  // Told of each read of the input: echoed, a line that ends in a newline
  // leaves the cursor at the start of a line.
  void note_input(bool ends_in_newline) {
    if (input_echoed_) line_open_ = !ends_in_newline;
  }
  // True when a message about to be printed must first break the line, as
  // a prompt is still open on the screen. The message ends the line.
  bool begin_message_line() {
    bool open = shares_screen_ && line_open_;
    line_open_ = false;
    return open;
  }

 private:
  int descriptor_;
  bool shares_screen_ = false;
  bool input_echoed_ = false;
  bool line_open_ = false;
  std::size_t used_ = 0;
  char buffer_[32 * 1024];
};

#endif  // QUILVEX_CONSOLE_OUTPUT_H_
