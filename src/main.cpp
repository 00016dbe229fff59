// quilvex: lists files with the byte offset at which each begins when they
// are laid end to end, and the total, in out.xnq.
#include "command_line.h"
#include "console_input.h"
#include "console_output.h"
#include "diagnostic.h"
#include "failure.h"
#include "layout_dialogue.h"
#include "platform.h"

int main(int argc, char** argv) {
  // Before any file is opened: out.xnq must not become a standard stream.
  platform::error unreserved = platform::reserve_standard_streams();
  // Each standard stream is asked once whether it is a terminal.
  platform::file from = platform::standard_stream(platform::standard_input);
  bool typed_at_terminal = platform::is_terminal(from);
  console_output console(platform::standard_stream(platform::standard_output));
  // Wine, and Windows: a handle never becomes a standard stream, and
  // nothing is reserved that could fail.
  // WINE_EXCL_START
  if (unreserved)
    return report(console, failure(message::cannot_open, platform::null_device,
                                   unreserved));
  // WINE_EXCL_STOP
  failure failed;
  if (asks_for_version(argc, argv)) {
    print_version_text(console);
  } else {
    console_input input(from, typed_at_terminal, &console);
    failed = run_layout_dialogue(input, console, typed_at_terminal);
  }
  // Output that cannot be written is a failure, as in cat(1), unless an
  // earlier one is already to be reported.
  failure close_failed = console.close();
  if (!failed) failed = close_failed;
  if (failed) return report(console, failed);
  return 0;
}
