#include "diagnostic.h"

#include <cstring>
#include <string_view>

namespace {

// The line being made, in a fixed buffer: reporting must work when memory
// has run out. The longest line, a name of control characters each shown
// as four, fits with room to spare.
class message_line {
 public:
  void append(char c) {
    if (length_ < sizeof text_) text_[length_++] = c;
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

static void append_octal(unsigned char c, message_line* message) {
  message->append('\\');
  message->append(static_cast<char>('0' + (c >> 6)));
  message->append(static_cast<char>('0' + ((c >> 3) & 7)));
  message->append(static_cast<char>('0' + (c & 7)));
}

// Appends `name` to `message` with what could drive a terminal escaped as
// in C: the control characters, DEL, and where the console shows UTF-8 the
// C1 controls in their UTF-8 form (C2 80 to C2 9F), which some terminals
// obey. A backslash is doubled, so that an escape always means one byte;
// in a double-byte code page a character's two bytes stay together, as its
// second may be 0x5C. Other bytes from 0x80 up are letters in some code
// page, and shown as they are.
static void append_escaped(std::string_view name,
                           const platform::text_encoding& shown,
                           message_line* message) {
  static const char letters[] = "\a\b\t\n\v\f\r\\";
  static const char escapes[] = "abtnvfr\\";
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A two-byte character, whose second byte may look like a backslash;
    // a lead byte alone at the end would take the closing quote with it.
    if (platform::begins_double_byte(shown, c)) {
      if (i + 1 < name.size()) {
        message->append(name[i]);
        message->append(name[++i]);
      } else {
        append_octal(c, message);
      }
      continue;
    }
    bool c1_control = shown.utf8 && c == 0xc2 && i + 1 < name.size() &&
                      (static_cast<unsigned char>(name[i + 1]) & 0xe0) == 0x80;
    if (c1_control) {
      append_octal(c, message);
      append_octal(static_cast<unsigned char>(name[++i]), message);
      continue;
    }
    const char* letter =
        static_cast<const char*>(std::memchr(letters, c, sizeof letters - 1));
    if (letter) {
      message->append('\\');
      message->append(escapes[letter - letters]);
    } else if (c < 0x20 || c == 0x7f) {
      append_octal(c, message);
    } else {
      message->append(static_cast<char>(c));
    }
  }
}

int report(console_output& console, const failure& failed) {
  // The message comes after the prompts before it; a console that cannot
  // be written is itself reported, so its own failure is not.
  (void)console.flush();
  message_line message;
  if (console.begin_message()) message.append(platform::console_line_ending);
  message.append("quilvex: ");
  message.append(failed.what);
  if (failed.names_file) {
    message.append(" \"");
    append_escaped(failed.file_name(), platform::console_encoding(), &message);
    message.append('"');
  }
  if (failed.why) {
    char text[256];
    message.append(": ");
    message.append(platform::describe(failed.why, text, sizeof text));
  }
  message.append(platform::console_line_ending);
  // Standard error is the last resort: if even it cannot be written,
  // nothing is left to tell, and the exit status still says it.
  std::string_view line = message.text();
  (void)platform::write_all(platform::standard_stream(platform::standard_error),
                            line.data(), line.size());
  return 1;
}
