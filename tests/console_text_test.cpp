#include "console_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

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

// A byte reaches the console as it is only inside a whole, valid character
// that Unicode calls graphic and that is not default-ignorable; a mark only
// after a character shown as itself, and never a quote or a backslash.
const escape_case utf8_cases[] = {
    {65001, "plain ASCII", "a b.bin", "a b.bin"},
    {65001, "C0 controls, as letters or in octal", "a\033[31m\r\t\037",
     "a\\033[31m\\r\\t\\037"},
    {65001, "DEL", "a\x7f", "a\\177"},
    {65001, "a NUL byte", std::string("a\0b", 3), "a\\000b"},
    {65001, "a backslash is doubled", "a\\033", "a\\\\033"},
    {65001, "a double quote is escaped", "a.bin\": Permission denied",
     "a.bin\\\": Permission denied"},
    {65001, "letters of two, three and four bytes",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0"},
    {65001, "letters at the ends of each length of sequence",
     "\xdf\xbf\xe0\xa0\x80\xed\x9f\xbb\xef\xa4\x80\xef\xbf\xbd\xf0\x90\x80\x80"
     "\xf0\xb1\x8d\x8a",
     "\xdf\xbf\xe0\xa0\x80\xed\x9f\xbb\xef\xa4\x80\xef\xbf\xbd\xf0\x90\x80\x80"
     "\xf0\xb1\x8d\x8a"},
    {65001, "spaces are shown", "a b\xc2\xa0\xe3\x80\x80",
     "a b\xc2\xa0\xe3\x80\x80"},
    {65001, "a mark after a letter is shown", "a\xcc\xb8", "a\xcc\xb8"},
    {65001, "a mark that begins a name would join the quote",
     "\xcc\xb8"
     "a",
     "\\314\\270a"},
    {65001, "a mark after an escape would join its last digit",
     "\x1b\xcc\xb8\xcc\xb8", "\\033\\314\\270\\314\\270"},
    {65001, "a mark after a mark after a letter is shown", "e\xcc\x81\xcc\xb8",
     "e\xcc\x81\xcc\xb8"},
    {65001, "default-ignorable characters, assigned or not",
     "\xcd\x8f\xe1\x85\x9f\xe3\x85\xa4\xef\xb8\x8f\xf3\xa0\x84\x80\xe2\x81\xa5"
     "\xef\xbf\xb0\xe2\x81\xaa\xf0\x9d\x85\xb3",
     "\\315\\217\\341\\205\\237\\343\\205\\244\\357\\270\\217\\363\\240"
     "\\204\\200\\342\\201\\245\\357\\277\\260\\342\\201\\252\\360\\235"
     "\\205\\263"},
    {65001, "format characters that are not default-ignorable",
     "\xef\xbf\xb9\xf0\x93\x90\xb0", "\\357\\277\\271\\360\\223\\220\\260"},
    {65001, "private use and unassigned code points",
     "\xee\x80\x80\xf3\xb0\x80\x80\xf4\x8f\xbf\xbd\xcd\xb8\xf0\x9f\xbf\xbd",
     "\\356\\200\\200\\363\\260\\200\\200\\364\\217\\277\\275\\315\\270"
     "\\360\\237\\277\\275"},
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
    {65001, "an overlong four-byte form", "\xf0\x80\x81\x81",
     "\\360\\200\\201\\201"},
    // The second byte's bounds, at each lead that narrows them.
    {65001, "the longest overlong three-byte form", "x\xe0\x9f\xbf",
     "x\\340\\237\\277"},
    {65001, "the first three-byte letter, U+0800", "x\xe0\xa0\x80",
     "x\xe0\xa0\x80"},
    {65001, "the longest overlong four-byte form", "x\xf0\x8f\xbf\xbf",
     "x\\360\\217\\277\\277"},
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
     "\x8f\xef\xb7\xb0\xef\xbf\xbd",
     "\xc2\xac\xc2\xae\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xef\xb7"
     "\x8f\xef\xb7\xb0\xef\xbf\xbd"},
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
    // A whole character that is not shown is escaped whole: its second
    // byte alone would be shown raw, or join the next into another.
    {932, "a private-use character between letters",
     "a\xf0\x81"
     "b",
     "a\\360\\201b"},
    {949, "the soft hyphen between letters",
     "a\xa1\xa9"
     "b",
     "a\\241\\251b"},
};

TEST(ConsoleText, EscapesEveryByteThatIsNoPrintableCharacterInACodePage) {
  if (!platform::has_code_pages())
    GTEST_SKIP() << "this platform's consoles have no code pages";
  for (const auto& c : code_page_cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + ": " + c.what);
    EXPECT_EQ(escaped(c.name, c.code_page), c.shown);
  }
}

// The same rule in the character sets of POSIX locales other than UTF-8.
const struct {
  const char* locale;
  const char* what;
  std::string name, shown;
} locale_cases[] = {
    {"en_US.ISO-8859-1", "a Latin-1 letter", "caf\xe9", "caf\xe9"},
    {"en_US.ISO-8859-1", "a C1 control that a Latin-1 terminal obeys",
     "\xc3\x9b"
     "2J",
     "\xc3\\2332J"},
    {"ru_RU.KOI8-R", "box drawing and letters", "\x80\xc1", "\x80\xc1"},
    {"ja_JP.EUC-JP", "a two-byte letter", "\xa4\xa2.bin", "\xa4\xa2.bin"},
    {"ko_KR.EUC-KR", "the soft hyphen between letters",
     "a\xa1\xa9"
     "b",
     "a\\241\\251b"},
    {"zh_TW.BIG5", "a private-use character between letters",
     "a\xc6\xa1"
     "b",
     "a\\306\\241b"},
    {"ja_JP.EUC-JP", "a lead byte at the end", "ab\xa4", "ab\\244"},
    {"en_US.ISO-8859-1", "a zero byte", std::string("a\0b", 3), "a\\000b"},
    {"zh_TW.BIG5", "a lead byte before ESC", "\xa5\033[2J", "\\245\\033[2J"},
};

TEST(ConsoleText, EscapesEveryByteThatIsNoPrintableCharacterInALocale) {
  if (platform::has_code_pages())
    GTEST_SKIP() << "this platform's consoles have code pages, not locales";
  if (runs_under_emulator()) GTEST_SKIP() << static_program_and_locales;
  for (const auto& c : locale_cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.what);
    if (!use_character_set({c.locale, 0})) {
      ADD_FAILURE() << "no locale " << c.locale << " (the locales test)";
      continue;
    }
    EXPECT_EQ(escaped(c.name, platform::console_code_page()), c.shown);
  }
  no_character_set_in_use();
}

// The console's encoding is the locale's character set, and UTF-8 where
// that is UTF-8, ASCII (the C locale), or a locale not installed.
TEST(ConsoleText, TakesTheConsolesEncodingFromTheLocale) {
  if (platform::has_code_pages())
    GTEST_SKIP() << "this platform's consoles have code pages, not locales";
  const struct {
    const char* locale;
    unsigned code_page;
  } cases[] = {
      {"en_US.ISO-8859-1", platform::locale_code_page},
      {"ja_JP.EUC-JP", platform::locale_code_page},
      {"C", platform::utf8_code_page},
      {"POSIX", platform::utf8_code_page},
      {"C.UTF-8", platform::utf8_code_page},
      {"xx_YY.ISO-8859-1", platform::utf8_code_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    use_character_set({c.locale, 0});
    EXPECT_EQ(platform::console_code_page(), c.code_page);
    // The C locale's reading of a Latin-1 letter: no UTF-8 at all.
    if (c.code_page == platform::utf8_code_page) {
      EXPECT_EQ(escaped("caf\xe9", platform::console_code_page()), "caf\\351");
    }
  }
  no_character_set_in_use();
}

std::string utf8_of(std::uint32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xc0 | code_point >> 6);
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xe0 | code_point >> 12);
    bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3f));
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    bytes += static_cast<char>(0xf0 | code_point >> 18);
    bytes += static_cast<char>(0x80 | (code_point >> 12 & 0x3f));
    bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3f));
    bytes += static_cast<char>(0x80 | (code_point & 0x3f));
  }
  return bytes;
}

// The first field of a database line, "0041" or "0041..005A", as a range.
void code_points_of(const std::string& field, std::uint32_t* first,
                    std::uint32_t* last) {
  std::size_t dots = field.find("..");
  *first = static_cast<std::uint32_t>(std::stoul(field.substr(0, dots), 0, 16));
  *last = dots == std::string::npos ? *first
                                    : static_cast<std::uint32_t>(std::stoul(
                                          field.substr(dots + 2), 0, 16));
}

// What the Unicode Character Database that Debian's unicode-data package
// ships says of each code point: ' ', not shown; 'g', graphic; 'm', a mark.
// Graphic and marks are not default-ignorable. Empty where there is no
// database.
std::vector<char> unicode_kinds() {
  const std::string directory = "/usr/share/unicode/";
  std::ifstream data(directory + "UnicodeData.txt");
  std::ifstream properties(directory + "DerivedCoreProperties.txt");
  if (!data || !properties) return {};
  std::vector<char> kind(0x110000, ' ');
  std::string line;
  std::uint32_t range_first = 0;
  while (std::getline(data, line)) {
    std::istringstream fields(line);
    std::string code, name, category;
    std::getline(fields, code, ';');
    std::getline(fields, name, ';');
    std::getline(fields, category, ';');
    std::uint32_t point = 0, unused = 0;
    code_points_of(code, &point, &unused);
    if (name.find(", First>") != std::string::npos) {
      range_first = point;
      continue;
    }
    std::uint32_t first =
        name.find(", Last>") != std::string::npos ? range_first : point;
    char shown = category[0] == 'M' ? 'm'
                 : std::string("LNPS").find(category[0]) != std::string::npos ||
                         category == "Zs"
                     ? 'g'
                     : ' ';
    for (std::uint32_t p = first; p <= point; ++p)
      kind[p] = shown;
  }
  std::size_t ignorable = 0;
  while (std::getline(properties, line)) {
    std::size_t semicolon = line.find(';');
    if (line.empty() || line[0] == '#' || semicolon == std::string::npos ||
        line.find("; Default_Ignorable_Code_Point") != semicolon)
      continue;
    std::uint32_t first = 0, last = 0;
    code_points_of(line.substr(0, semicolon), &first, &last);
    for (std::uint32_t p = first; p <= last; ++p, ++ignorable)
      kind[p] = ' ';
  }
  EXPECT_GT(ignorable, 4000u);  // the database was read
  return kind;
}

// Every code point, judged as the Unicode Character Database judges it:
// shown as itself only where it is graphic and not default-ignorable, and a
// mark only after a letter.
TEST(ConsoleText, ShowsACharacterAsItselfOnlyWhereUnicodeCallsItGraphic) {
  std::vector<char> kind = unicode_kinds();
  if (kind.empty()) GTEST_SKIP() << "no Unicode Character Database";

  int wrong = 0;
  for (std::uint32_t point = 0; point < 0x110000 && wrong < 10; ++point) {
    if (point == '\\' || point == '"') continue;
    std::string character = utf8_of(point);
    bool after_letter = escaped("a" + character, 65001) == "a" + character;
    bool at_start = escaped(character, 65001) == character;
    if (after_letter != (kind[point] != ' ') ||
        at_start != (kind[point] == 'g')) {
      ADD_FAILURE() << "U+" << std::hex << point << ": shown after a letter "
                    << after_letter << ", at the start " << at_start;
      ++wrong;
    }
  }
}

// A byte as escape_for_console() escapes it, where it is no control.
std::string escaped_byte(unsigned char byte) {
  if (byte == '\\') return "\\\\";
  if (byte == '"') return "\\\"";
  return {'\\', static_cast<char>('0' + (byte >> 6)),
          static_cast<char>('0' + ((byte >> 3) & 7)),
          static_cast<char>('0' + (byte & 7))};
}

// Every character of one or two bytes in each console character set, as
// the system decodes it, judged as Unicode's database judges its code
// point: shown as its own bytes, or each of its bytes escaped, so that no
// byte of it is shown alone or joins the letter after it.
TEST(ConsoleText, ShowsEachCharacterOfAConsoleCharacterSetWholeOrEscapesIt) {
  std::vector<char> kind = unicode_kinds();
  if (kind.empty()) GTEST_SKIP() << "no Unicode Character Database";
  if (runs_under_emulator()) GTEST_SKIP() << static_program_and_locales;
  for (const console_character_set& set : walked_character_sets()) {
    SCOPED_TRACE(set.name);
    if (!use_character_set(set)) {
      ADD_FAILURE() << "no character set " << set.name << " here";
      continue;
    }
    int characters = 0, wrong = 0;
    for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
      // 0x100 stands for the lead byte alone.
      for (unsigned trail = 0; trail <= 0x100; ++trail) {
        std::string bytes(1, static_cast<char>(lead));
        std::uint32_t point = 0, alone = 0;
        if (trail < 0x100) {
          bytes += static_cast<char>(trail);
          // Two characters of a byte each are walked one at a time.
          if (decode_as_the_system_does(set, bytes.substr(0, 1), &alone))
            continue;
        }
        if (!decode_as_the_system_does(set, bytes, &point)) continue;
        ++characters;
        if (point == '\\' || point == '"') continue;
        std::string expected = "a";
        if (kind[point] != ' ')
          expected += bytes;
        else
          for (char byte : bytes)
            expected += escaped_byte(static_cast<unsigned char>(byte));
        std::string shown = escaped("a" + bytes + "b", set.code_page);
        if (shown != expected + "b" && ++wrong <= 10)
          ADD_FAILURE() << "U+" << std::hex << point << " as " << std::oct
                        << lead << " " << trail << ": " << shown;
      }
    }
    EXPECT_GT(characters, 100);  // the set was walked
  }
  no_character_set_in_use();
}

// Where the room is too small, what fits is written, and nothing past it.
TEST(ConsoleText, EscapesNoFurtherThanItsRoom) {
  char shown[12];
  std::memset(shown, '#', sizeof shown);
  std::size_t length =
      escape_for_console("\x1b\x1b\x1b", code_page(65001), shown, 6);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(std::string(shown, sizeof shown), "\\033\\0######");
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
      // Leads and second bytes that no character has: kept whole.
      {65001, "ab\xe0\x9f", 4},
      {65001, "ab\xed\xa0", 4},
      {65001, "ab\xf0\x8f\x80", 5},
      {65001, "ab\xf4\x90\x80", 5},
      {65001, "ab\xf5\x80\x80", 5},
      {65001, "ab\xed\x9f", 2},
      {65001, "ab\xf4\x8f\xbf", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(whole_characters(code_page(c.code_page), c.text), c.whole);
  }
  if (!platform::has_code_pages()) return;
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
