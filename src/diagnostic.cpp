#include "diagnostic.h"

#include <cstring>

#include "console_output.h"

// Appends `name` to `message` with each control character escaped as in C.
static void append_escaped(std::string_view name, std::string* message) {
  static const char letters[] = "\a\b\t\n\v\f\r";
  static const char escapes[] = "abtnvfr";
  for (char byte : name) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c != 0x7f) {
      *message += byte;
      continue;
    }
    *message += '\\';
    const char* letter =
        static_cast<const char*>(std::memchr(letters, c, sizeof letters - 1));
    if (letter) {
      *message += escapes[letter - letters];
    } else {
      *message += static_cast<char>('0' + (c >> 6));
      *message += static_cast<char>('0' + ((c >> 3) & 7));
      *message += static_cast<char>('0' + (c & 7));
    }
  }
}

int report(console_output& console, const failure& failed) {
  // The message comes after the prompts before it; a console that cannot
  // be written is itself reported, so its own failure is not.
  (void)console.flush();
  std::string message =
      console.begin_message() ? platform::console_line_ending : "";
  message += "quilvex: ";
  message += failed.what;
  if (failed.names_file) {
    message += " \"";
    append_escaped(failed.file, &message);
    message += '"';
  }
  if (failed.why) {
    char text[256];
    message += ": ";
    message += platform::describe(failed.why, text, sizeof text);
  }
  message += platform::console_line_ending;
  // Standard error is the last resort: if even it cannot be written,
  // nothing is left to tell, and the exit status still says it.
  (void)platform::write_all(platform::standard_stream(platform::standard_error),
                            message.data(), message.size());
  return 1;
}
