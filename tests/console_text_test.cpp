#include "console_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform.h"

namespace {

text_encoding code_page(unsigned number) {
  text_encoding encoding;
  encoding.code_page = number;
  return encoding;
}

std::string escaped(const std::string& name, unsigned page) {
  char shown[4 * 80];
  std::size_t length =
      escape_for_console(name, code_page(page), shown, sizeof shown);
  return std::string(shown, length);
}

struct escape_case {
  unsigned code_page;
  const char* what;
  std::string name;
  std::string shown;
};

// A byte reaches the console as it is only inside a whole, valid,
// printable character that changes nothing in how the rest of the line is
// shown: in UTF-8 a well-formed sequence that is no control, no invisible
// or bidirectional format character and no noncharacter.
const escape_case utf8_cases[] = {
    {65001, "plain ASCII", "a b.bin", "a b.bin"},
    {65001, "C0 controls, as letters or in octal", "a\033[31m\r\t\037",
     "a\\033[31m\\r\\t\\037"},
    {65001, "DEL", "a\x7f", "a\\177"},
    {65001, "a NUL byte", std::string("a\0b", 3), "a\\000b"},
    {65001, "a backslash is doubled", "a\\033", "a\\\\033"},
    {65001, "letters of two, three and four bytes",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0"},
    {65001, "the first and last characters of each range",
     "\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80"
     "\xf4\x8f\xbf\xbd",
     "\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80"
     "\xf4\x8f\xbf\xbd"},
    {65001, "a byte past a continuation's range", "\xc3\xc0\xe2\x82\xc0",
     "\\303\\300\\342\\202\\300"},
    {65001, "a C1 control in its UTF-8 form",
     "\xc2\x9b"
     "31m",
     "\\302\\23331m"},
    {65001, "a lone C1 byte, which is no UTF-8 at all",
     "\x9b"
     "31m\x90\x85",
     "\\23331m\\220\\205"},
    {65001, "an overlong slash", "\xc0\xaf", "\\300\\257"},
    {65001, "an overlong three-byte form", "\xe0\x80\xaf", "\\340\\200\\257"},
    {65001, "a surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
    {65001, "past U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
    {65001, "a character cut short by the end", "a\xe2\x82", "a\\342\\202"},
    {65001, "a lead byte before a control", "\xc3\x1b", "\\303\\033"},
    // Characters that hide or reorder the rest of the line.
    {65001, "bidirectional controls",
     "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2"
     "\x81\xa9",
     "\\330\\234\\342\\200\\216\\342\\200\\217\\342\\200\\252\\342\\200\\256\\3"
     "42\\201\\246\\342\\201\\251"},
    {65001, "line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9",
     "\\342\\200\\250\\342\\200\\251"},
    {65001, "invisible format characters",
     "\xc2\xad\xe1\xa0\x8e\xe2\x80\x8b\xe2\x80\x8d\xe2\x81\xa0\xe2\x81\xa4\xef"
     "\xbb\xbf",
     "\\302\\255\\341\\240\\216\\342\\200\\213\\342\\200\\215\\342\\201\\240\\3"
     "42\\201\\244\\357\\273\\277"},
    {65001, "tag characters",
     "\xf3\xa0\x80\x80\xf3\xa0\x81\x81\xf3\xa0\x81\xbf",
     "\\363\\240\\200\\200\\363\\240\\201\\201\\363\\240\\201\\277"},
    {65001, "noncharacters",
     "\xef\xb7\x90\xef\xb7\xaf\xef\xbf\xbe\xef\xbf\xbf\xf0\x9f\xbf\xbe\xf4\x8f"
     "\xbf\xbf",
     "\\357\\267\\220\\357\\267\\257\\357\\277\\276\\357\\277\\277\\360\\237\\2"
     "77\\276\\364\\217\\277\\277"},
    {65001, "their neighbours, which are shown",
     "\xc2\xac\xc2\xae\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xb7"
     "\x8f\xef\xb7\xb0\xef\xbf\xbd\xf0\x9f\xbf\xbd\xf4\x8f\xbf\xbd",
     "\xc2\xac\xc2\xae\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xb7"
     "\x8f\xef\xb7\xb0\xef\xbf\xbd\xf0\x9f\xbf\xbd\xf4\x8f\xbf\xbd"},
    {65001, "a four-byte lead past F4", "\xf5\x80\x80\x80",
     "\\365\\200\\200\\200"},
};

TEST(ConsoleText, EscapesEveryByteThatIsNoPrintableCharacterInUtf8) {
  for (const auto& c : utf8_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escaped(c.name, c.code_page), c.shown);
  }
}

// The same rule in the code pages of a Windows console: 1252 and 437 are
// single-byte, 932 and 950 double-byte, where a lead byte shows only with
// a trail byte that the code page allows.
const escape_case code_page_cases[] = {
    {1252, "letters from 0x80 up", "caf\xe9\x80\x9b", "caf\xe9\x80\x9b"},
    {1252, "a byte the code page leaves undefined", "a\x81", "a\\201"},
    {1252, "the soft hyphen, which is invisible",
     "a\xad"
     "b",
     "a\\255b"},
    {1252, "controls and a backslash", "\x1b\r\\", "\\033\\r\\\\"},
    {437, "box drawing and letters", "\x9b\xc9\xe9", "\x9b\xc9\xe9"},
    {437, "controls, which the console shows as glyphs", "\x1b\x7f",
     "\\033\\177"},
    {932, "a two-byte character whose second byte is a backslash", "\x95\x5cx",
     "\x95\x5cx"},
    {932, "a half-width katakana", "\xb1", "\xb1"},
    {932, "a lead byte before ESC and CR", "\x81\033]0;T\007\x81\rFAKE",
     "\\201\\033]0;T\\a\\201\\rFAKE"},
    {932, "a lead byte at the end", "ab\x81", "ab\\201"},
    {932, "a single backslash", "\\", "\\\\"},
    {950, "a two-byte character", "\xa5\x40", "\xa5\x40"},
    {950, "a lead byte before CR and ESC", "\xa5\r\xa5\033[2J",
     "\\245\\r\\245\\033[2J"},
};

TEST(ConsoleText, EscapesEveryByteThatIsNoPrintableCharacterInACodePage) {
  std::uint32_t code_point;
  if (!platform::decode_character(1252, "A", 1, &code_point))
    GTEST_SKIP() << "this platform's consoles have no code pages";
  for (const auto& c : code_page_cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + ": " + c.what);
    EXPECT_EQ(escaped(c.name, c.code_page), c.shown);
  }
}

TEST(ConsoleText, CutsANameWhereACharacterEnds) {
  const struct {
    unsigned code_page;
    std::string text;
    std::size_t whole;
  } cases[] = {
      {65001, "abc", 3},
      {65001, "ab\xc3", 2},
      {65001, "ab\xc3\xa9", 4},
      {65001, "ab\xe0\xa4", 2},
      {65001, "ab\xe0\xa4\xb9", 5},
      {65001, "ab\xf0\x9f\x98", 2},
      // Bytes that no more bytes would make a character are kept.
      {65001, "ab\xe0\x80", 4},
      {65001, "ab\x9b", 3},
      {65001, "ab\xc3\xa9\x80", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(whole_characters(code_page(c.code_page), c.text), c.whole);
  }
  std::uint32_t code_point;
  if (!platform::decode_character(1252, "A", 1, &code_point)) return;
  EXPECT_EQ(whole_characters(code_page(932), "ab\x81"), 2u);
  EXPECT_EQ(whole_characters(code_page(932), "ab\x81\x40"), 4u);
  // In 950, 81 cannot follow 81: the second is a character of its own,
  // here cut short.
  EXPECT_EQ(whole_characters(code_page(950), "ab\x81\x81"), 3u);
  EXPECT_EQ(whole_characters(code_page(1252), "ab\x81"), 3u);
}

TEST(ConsoleText, DecidesOnAByteOrderMarkOnceFourBytesOrTheEndTell) {
  using mark = byte_order_mark;
  const struct {
    std::string bytes;
    bool more_may_come;
    mark found;
  } cases[] = {
      {"", true, mark::undecided},
      {"\xef\xbb", true, mark::undecided},
      {"\xef\xbb\xbf", true, mark::utf8},
      {"\xef\xbb\xbf"
       "a.bin",
       false, mark::utf8},
      {"\xef\xbb\xc1", true, mark::none},
      {"\xef\xbb", false, mark::none},
      {"\xff", true, mark::undecided},
      {"\xff", false, mark::none},
      {"\xff"
       "a",
       true, mark::none},
      {"\xff\xfe", true, mark::undecided},
      {"\xff\xfe", false, mark::utf16},
      {"\xff\xfe"
       "a",
       true, mark::undecided},
      {"\xff\xfe"
       "a",
       false, mark::none},
      {std::string("\xff\xfe"
                   "a\0",
                   4),
       true, mark::utf16},
      {std::string("\xfe\xff\0a", 4), true, mark::utf16},
      {"\xfe\xff"
       "ab",
       true, mark::none},
      {std::string("\xff\xfe\0\0", 4), true, mark::utf32},
      {std::string("\xff\xfe\0N", 4), true, mark::utf16},
      {std::string("\0\0\xfe", 3), true, mark::undecided},
      {std::string("\0\0\xfe\xff", 4), true, mark::utf32},
      {std::string("\0\0\xfe\xfe", 4), true, mark::none},
      {"ab", true, mark::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + (c.more_may_come ? " (more to come)" : " (end)"));
    EXPECT_EQ(
        find_byte_order_mark(c.bytes.data(), c.bytes.size(), c.more_may_come),
        c.found);
  }
}

}  // namespace
