#include "diagnostic.h"

#include <cstdio>
#include <cstring>

// Flushes the console and gives what the message must start with: a line
// break when a prompt is still open on the screen that the message shares.
static const char* begin_message(console_output& console) {
  // A console that cannot be written has its own report.
  (void)console.flush();
  return console.begin_message_line() ? "\n" : "";
}

int report_failure(console_output& console, const char* what, const char* why) {
  const char* start = begin_message(console);
  if (why)
    std::fprintf(stderr, "%squilvex: %s: %s\n", start, what, why);
  else
    std::fprintf(stderr, "%squilvex: %s\n", start, what);
  return 1;
}

int report_failure(console_output& console, const char* what,
                   platform::error why) {
  char text[256];
  return report_failure(console, what,
                        platform::describe(why, text, sizeof text));
}

// Writes `name` into `shown` with each control character escaped as in C.
// A name is at most a path buffer long, so `shown` needs no more than four
// bytes for each of 80 and a zero.
static void escape_name(std::string_view name, char (&shown)[4 * 80 + 1]) {
  static const char letters[] = "\a\b\t\n\v\f\r";
  static const char escapes[] = "abtnvfr";
  std::size_t at = 0;
  for (std::size_t i = 0; i < name.size() && i < 80; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c != 0x7f) {
      shown[at++] = static_cast<char>(c);
      continue;
    }
    shown[at++] = '\\';
    const char* letter =
        static_cast<const char*>(std::memchr(letters, c, sizeof letters - 1));
    if (letter) {
      shown[at++] = escapes[letter - letters];
    } else {
      shown[at++] = static_cast<char>('0' + (c >> 6));
      shown[at++] = static_cast<char>('0' + ((c >> 3) & 7));
      shown[at++] = static_cast<char>('0' + (c & 7));
    }
  }
  shown[at] = '\0';
}

int report_file_failure(console_output& console, const char* what,
                        std::string_view name, platform::error why) {
  char text[256];
  char shown[4 * 80 + 1];
  platform::describe(why, text, sizeof text);
  escape_name(name, shown);
  const char* start = begin_message(console);
  std::fprintf(stderr, "%squilvex: %s \"%s\": %s\n", start, what, shown, text);
  return 1;
}

int report_file_failure(console_output& console, const file_failure& failure,
                        std::string_view name) {
  return report_file_failure(console, failure.what, name, failure.reason);
}
