#include "console_text.h"

#include <cstdint>
#include <cstring>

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

namespace {

// One character at the start of some bytes: its length, and its code point
// where it is whole and valid.
struct character {
  enum { valid, invalid, cut_short } state = invalid;
  std::size_t length = 1;
  std::uint32_t code_point = 0;
};

}  // namespace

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
  character c;
  if (platform::begins_double_byte(encoding.code_page, text[0])) {
    if (count < 2) {
      c.state = character::cut_short;
      return c;
    }
    c.length = 2;
  }
  if (!platform::decode_character(encoding.code_page, text, c.length,
                                  &c.code_point)) {
    c.length = 1;  // a lead byte with a byte that cannot follow it
    return c;
  }
  c.state = character::valid;
  return c;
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

namespace {

struct code_point_range {
  std::uint32_t first, last;
};

}  // namespace

// The characters that a terminal does not show as they are: controls that
// may drive it, and characters that are invisible or change how the rest
// of the line is shown, so that a name could hide or reorder the message.
static const code_point_range not_shown_raw[] = {
    {0x0000, 0x001f},    // C0 controls
    {0x007f, 0x009f},    // DEL and the C1 controls
    {0x00ad, 0x00ad},    // soft hyphen
    {0x061c, 0x061c},    // Arabic letter mark
    {0x180e, 0x180e},    // Mongolian vowel separator
    {0x200b, 0x200d},    // zero width space, non-joiner and joiner
    {0x200e, 0x200f},    // left-to-right and right-to-left marks
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202a, 0x202e},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner and invisible operators
    {0x2066, 0x2069},    // bidirectional isolates
    {0xfdd0, 0xfdef},    // noncharacters
    {0xfeff, 0xfeff},    // zero width no-break space, a byte-order mark
    {0xe0000, 0xe007f},  // tag characters
    // Noncharacters: the last two code points of every plane.
    {0xfffe, 0xffff},
    {0x1fffe, 0x1ffff},
    {0x2fffe, 0x2ffff},
    {0x3fffe, 0x3ffff},
    {0x4fffe, 0x4ffff},
    {0x5fffe, 0x5ffff},
    {0x6fffe, 0x6ffff},
    {0x7fffe, 0x7ffff},
    {0x8fffe, 0x8ffff},
    {0x9fffe, 0x9ffff},
    {0xafffe, 0xaffff},
    {0xbfffe, 0xbffff},
    {0xcfffe, 0xcffff},
    {0xdfffe, 0xdffff},
    {0xefffe, 0xeffff},
    {0xffffe, 0xfffff},
    {0x10fffe, 0x10ffff},
};

static bool shown_raw(std::uint32_t code_point) {
  for (const code_point_range& range : not_shown_raw)
    if (code_point >= range.first && code_point <= range.last) return false;
  return true;
}

std::size_t escape_for_console(std::string_view name,
                               const text_encoding& encoding, char* shown,
                               std::size_t room) {
  static const char letters[] = "\a\b\t\n\v\f\r\\";
  static const char escapes[] = "abtnvfr\\";
  std::size_t length = 0;
  auto put = [&](char byte) {
    if (length < room) shown[length++] = byte;
  };
  for (std::size_t at = 0; at < name.size();) {
    character c = read_character(encoding, name.data() + at, name.size() - at);
    if (c.state == character::valid && shown_raw(c.code_point) &&
        c.code_point != '\\') {
      for (std::size_t i = 0; i < c.length; ++i)
        put(name[at + i]);
      at += c.length;
      continue;
    }
    // One byte escaped; what follows it is looked at on its own.
    unsigned char byte = static_cast<unsigned char>(name[at++]);
    put('\\');
    if (const void* letter = std::memchr(letters, byte, sizeof letters - 1)) {
      put(escapes[static_cast<const char*>(letter) - letters]);
    } else {
      put(static_cast<char>('0' + (byte >> 6)));
      put(static_cast<char>('0' + ((byte >> 3) & 7)));
      put(static_cast<char>('0' + (byte & 7)));
    }
  }
  return length;
}
