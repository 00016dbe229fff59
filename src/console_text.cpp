#include "console_text.h"

#include <cstdint>
#include <cstring>

#include "character_table.h"
#include "platform.h"

text_encoding console_encoding() {
  text_encoding shown;
  shown.code_page = platform::console_code_page();
  return shown;
}

byte_order_mark find_byte_order_mark(const char* bytes, std::size_t count,
                                     bool more_may_come) {
  // Whether the bytes so far agree with `mark`'s first `length` bytes.
  auto agrees = [&](const char* mark, std::size_t length) {
    return std::memcmp(bytes, mark, count < length ? count : length) == 0;
  };
  // UTF-8's three bytes, or UTF-16's and UTF-32's marks with the first
  // character after them: four bytes decide them all.
  if (more_may_come && count < 4 &&
      ((count < 3 && agrees("\xef\xbb\xbf", 3)) || agrees("\xff\xfe", 2) ||
       agrees("\xfe\xff", 2) || agrees("\0\0\xfe\xff", 4)))
    return byte_order_mark::undecided;
  auto begins = [&](const char* mark, std::size_t length) {
    return count >= length && std::memcmp(bytes, mark, length) == 0;
  };
  if (begins("\xef\xbb\xbf", 3)) return byte_order_mark::utf8;
  if (begins("\xff\xfe\0\0", 4) || begins("\0\0\xfe\xff", 4))
    return byte_order_mark::utf32;
  // UTF-16 text has a zero byte in most characters' pairs, and in any line
  // end's; without one, FF FE or FE FF are a name's first bytes.
  if ((begins("\xff\xfe", 2) || begins("\xfe\xff", 2)) &&
      (count == 2 || (count >= 4 && (bytes[2] == 0 || bytes[3] == 0))))
    return byte_order_mark::utf16;
  return byte_order_mark::none;
}

using platform::character;

// A UTF-8 sequence as RFC 3629 allows it: no overlong forms, no
// surrogates, nothing past U+10FFFF.
static character read_utf8(const unsigned char* bytes, std::size_t count) {
  character c;
  unsigned char lead = bytes[0];
  std::size_t length;
  // The range of the second byte, which rules out what the lead alone
  // cannot; every later byte is 80 to BF.
  unsigned char low = 0x80, high = 0xbf;
  if (lead < 0x80) {
    c.state = character::valid;
    c.code_point = lead;
    return c;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return c;
  }
  std::uint32_t code_point = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == count) {
      c.state = character::cut_short;
      return c;
    }
    unsigned char next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) return c;
    code_point = (code_point << 6) | (next & 0x3f);
  }
  c.state = character::valid;
  c.length = length;
  c.code_point = code_point;
  return c;
}

static character read_character(const text_encoding& encoding, const char* text,
                                std::size_t count) {
  if (encoding.code_page == text_encoding::utf8)
    return read_utf8(reinterpret_cast<const unsigned char*>(text), count);
  return platform::decode_in_code_page(encoding.code_page, text, count);
}

std::size_t whole_characters(const text_encoding& encoding,
                             std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    character c = read_character(encoding, text.data() + at, text.size() - at);
    if (c.state == character::cut_short) return at;
    at += c.length;
  }
  return text.size();
}

// Whether a character may be shown as itself, and whether it is a mark,
// which joins the character before it: from Unicode's own data.
static const shown_range* find_shown(std::uint32_t code_point) {
  const shown_range* first = shown_ranges;
  const shown_range* last = shown_ranges + shown_range_count;
  while (first < last) {
    const shown_range* middle = first + (last - first) / 2;
    if (code_point > middle->last)
      first = middle + 1;
    else
      last = middle;
  }
  if (first == shown_ranges + shown_range_count || code_point < first->first)
    return nullptr;
  return first;
}

std::size_t escape_for_console(std::string_view name,
                               const text_encoding& encoding, char* shown,
                               std::size_t room) {
  static const char letters[] = "\a\b\t\n\v\f\r\\\"";
  static const char escapes[] = "abtnvfr\\\"";
  std::size_t length = 0;
  auto put = [&](char byte) {
    if (length < room) shown[length++] = byte;
  };
  // A mark is shown only after a character shown as itself: at the start
  // of the name it would join the quote, after an escape its last digit.
  bool after_shown = false;
  for (std::size_t at = 0; at < name.size();) {
    character c = read_character(encoding, name.data() + at, name.size() - at);
    const shown_range* shown =
        c.state == character::valid ? find_shown(c.code_point) : nullptr;
    after_shown = shown && (!shown->marks || after_shown) &&
                  c.code_point != '\\' && c.code_point != '"';
    if (after_shown) {
      for (std::size_t i = 0; i < c.length; ++i)
        put(name[at + i]);
      at += c.length;
      continue;
    }
    // A whole character is escaped whole: a byte of it left to be read on
    // its own could join the next into a character that is not in the
    // name. A byte that makes no character is escaped alone.
    std::size_t escaped = c.state == character::valid ? c.length : 1;
    for (std::size_t end = at + escaped; at < end; ++at) {
      unsigned char byte = static_cast<unsigned char>(name[at]);
      put('\\');
      if (const void* letter = std::memchr(letters, byte, sizeof letters - 1)) {
        put(escapes[static_cast<const char*>(letter) - letters]);
      } else {
        put(static_cast<char>('0' + (byte >> 6)));
        put(static_cast<char>('0' + ((byte >> 3) & 7)));
        put(static_cast<char>('0' + (byte & 7)));
      }
    }
  }
  return length;
}
