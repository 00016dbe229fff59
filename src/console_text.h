// What the tool knows about text as the console gives and shows it: the
// byte-order mark that may start the answers, where a character ends, and
// which bytes may reach the screen as they are. The platform layer tells
// only the console's code page and what a code page makes of some bytes.
#ifndef QUILVEX_CONSOLE_TEXT_H_
#define QUILVEX_CONSOLE_TEXT_H_

#include <cstddef>
#include <string_view>

#include "platform.h"

// The encoding of the console's text: UTF-8, a Windows code page, or the
// character set of a POSIX locale (platform::console_code_page()).
struct text_encoding {
  static constexpr unsigned utf8 = platform::utf8_code_page;
  unsigned code_page = utf8;
};

// The encoding in which the console shows the tool's messages.
text_encoding console_encoding();

// What the first bytes of the answers say about their encoding.
enum class byte_order_mark {
  undecided,  // more bytes may still make a mark
  none,
  utf8,  // three bytes, no part of the first name
  utf16,
  utf32,
};

// Decides on the mark at the start of `count` bytes; `more_may_come` while
// the input has not ended. A mark is at most four bytes, with the first
// character after it where UTF-16 must be told from a name.
byte_order_mark find_byte_order_mark(const char* bytes, std::size_t count,
                                     bool more_may_come);
constexpr std::size_t utf8_mark_length = 3;

// The length of `text` without a character that it cuts off at its end:
// a name cut at 79 bytes ends where a character ends. Bytes that make no
// character are kept, to be escaped where they are shown.
std::size_t whole_characters(const text_encoding& encoding,
                             std::string_view text);

// Writes `name` into `shown` as a message may show it: a byte reaches the
// console as it is only as part of a whole, valid character in `encoding`
// that Unicode calls graphic and not default-ignorable (character_table.h),
// and a mark only after a character shown so; every other byte, and a
// backslash or a double quote, is escaped as in C (\033, \r, \\, \").
// Gives the length written; `room` of four times the name's length always
// suffices.
std::size_t escape_for_console(std::string_view name,
                               const text_encoding& encoding, char* shown,
                               std::size_t room);

#endif  // QUILVEX_CONSOLE_TEXT_H_
