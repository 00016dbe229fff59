// quilvex: lists files with the byte offset at which each begins when they
// are laid end to end, and the total, in out.xnq.
#include "command_line.h"
#include "console_input.h"
#include "console_output.h"
#include "diagnostic.h"
#include "layout_dialogue.h"
#include "platform.h"

int main(int argc, char** argv) {
  int status = 0;
  // Before any file is opened: out.xnq must not become a standard stream.
  platform::error unreserved = platform::reserve_standard_streams();
  console_output console(platform::standard_stream(platform::standard_output));
  if (unreserved)
    return report(console,
                  failure("cannot open", platform::null_device, unreserved));
  if (asks_for_version(argc, argv)) {
    print_version_text(console);
  } else {
    platform::file from = platform::standard_stream(platform::standard_input);
    console_input input(from, &console);
    status = run_layout_dialogue(input, console, platform::is_terminal(from));
    platform::error unread = input.give_back_unread();
    if (unread && status == 0)
      status = report(console, failure("read error", unread));
  }
  // Output that cannot be written is a failure, as in cat(1); report it
  // once, and not again after the dialogue has reported it.
  failure close_failed = console.close();
  if (close_failed && status == 0) status = report(console, close_failed);
  return status;
}
