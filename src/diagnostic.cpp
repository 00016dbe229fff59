#include "diagnostic.h"

#include <cstring>

#include "console_output.h"

static void append_octal(unsigned char c, std::string* message) {
  *message += '\\';
  *message += static_cast<char>('0' + (c >> 6));
  *message += static_cast<char>('0' + ((c >> 3) & 7));
  *message += static_cast<char>('0' + (c & 7));
}

// Appends `name` to `message` with what could drive a terminal escaped as
// in C: the control characters, DEL, and the C1 controls in their UTF-8
// form (C2 80 to C2 9F), which some terminals obey. A backslash is doubled,
// so that an escape always means one byte. Other bytes from 0x80 up are
// letters in some code page, and shown as they are.
static void append_escaped(std::string_view name, std::string* message) {
  static const char letters[] = "\a\b\t\n\v\f\r\\";
  static const char escapes[] = "abtnvfr\\";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool c1_control = c == 0xc2 && i + 1 < name.size() &&
                      (static_cast<unsigned char>(name[i + 1]) & 0xe0) == 0x80;
    if (c1_control) {
      append_octal(c, message);
      append_octal(static_cast<unsigned char>(name[++i]), message);
      continue;
    }
    const char* letter =
        static_cast<const char*>(std::memchr(letters, c, sizeof letters - 1));
    if (letter) {
      *message += '\\';
      *message += escapes[letter - letters];
    } else if (c < 0x20 || c == 0x7f) {
      append_octal(c, message);
    } else {
      *message += static_cast<char>(c);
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
