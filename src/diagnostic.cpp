#include "diagnostic.h"

#include <string_view>

#include "console_text.h"
#include "invariant.h"
#include "messages.h"

namespace {

// The line being made, in a fixed buffer: reporting must work when memory
// has run out. The longest line, a name of bytes each escaped as four,
// fits with room to spare.
class message_line {
 public:
  void append(char c) {
    // The longest message, a name escaped whole, fits with room to spare.
    if (ALWAYS(length_ < sizeof text_)) text_[length_++] = c;
  }
  void append(std::string_view part) {
    for (char c : part)
      append(c);
  }
  std::string_view text() const { return std::string_view(text_, length_); }

 private:
  char text_[1024];
  std::size_t length_ = 0;
};

}  // namespace

int report(console_output& console, const failure& failed) {
  // The message comes after the prompts before it; a console that cannot
  // be written is itself reported, so its own failure is not.
  (void)console.flush();
  message_line line;
  if (console.begin_message()) line.append(platform::console_line_ending);
  line.append(message_start);
  line.append(text_of(failed.what));
  if (failed.names_file) {
    char shown[4 * failure::longest_file];
    std::size_t length = escape_for_console(
        failed.file_name(), console_encoding(), shown, sizeof shown);
    line.append(name_opens);
    line.append(std::string_view(shown, length));
    line.append(name_closes);
  }
  if (failed.reason != message::none || failed.why) {
    char why[256];
    line.append(reason_follows);
    line.append(describe_why(failed.reason, failed.why, why, sizeof why));
  }
  line.append(platform::console_line_ending);
  // Standard error is the last resort: if even it cannot be written,
  // nothing is left to tell, and the exit status still says it.
  std::string_view text = line.text();
  (void)platform::write_all(platform::standard_stream(platform::standard_error),
                            text.data(), text.size());
  return 1;
}
