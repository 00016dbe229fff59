// The tool's words and the documents that list them: every message the tool
// can print is in its manual (on Windows, in README.txt), and the documents
// list none that it cannot print.
#include "messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "character_table.h"

namespace {

std::string read_whole(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// `text` with every run of blanks and line ends as one space.
std::string one_line(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// A manual's text as a reader sees it, roughly: mdoc's escapes undone.
std::string unescaped(std::string text) {
  text = std::regex_replace(text, std::regex("\\\\\\(dq"), "\"");
  text = std::regex_replace(text, std::regex("\\\\&"), "");
  return std::regex_replace(text, std::regex("\\\\e"), "\\");
}

// Every text that the system's own error codes give: a manual may quote them.
std::set<std::string> system_texts() {
  std::set<std::string> texts;
  for (int number = 1; number < 200; ++number)
    texts.insert(std::strerror(number));
  return texts;
}

struct message_texts {
  std::set<std::string> what;    // what failed
  std::set<std::string> reason;  // why, in the tool's words
};

message_texts texts_of(const char* (*words)(message)) {
  message_texts texts;
  for (int m = 1; m < static_cast<int>(message::count); ++m) {
    const char* text = words(static_cast<message>(m));
    if (!text) continue;
    (m <= static_cast<int>(message::write_error) ? texts.what : texts.reason)
        .insert(text);
  }
  return texts;
}

// The manual's DIAGNOSTICS section, its quoted texts (Li) one a line.
std::vector<std::string> quoted_in_diagnostics(const std::string& manual) {
  std::size_t start = manual.find("\n.Sh DIAGNOSTICS\n");
  std::size_t end = manual.find("\n.Sh ", start + 1);
  std::istringstream section(manual.substr(start, end - start));
  std::vector<std::string> quoted;
  std::regex li("(?:^\\.|\\s)Li (.*?)(?: Ar .*| [,.;])?$");
  std::string line;
  while (std::getline(section, line)) {
    std::smatch found;
    if (std::regex_search(line, found, li))
      quoted.push_back(unescaped(found[1]));
  }
  return quoted;
}

TEST(Messages, TheManualListsEveryMessageThatLinuxPrintsAndNoOther) {
  const std::string manual = read_whole(MANUAL_PATH);
  ASSERT_NE(manual, "");
  const std::vector<std::string> quoted = quoted_in_diagnostics(manual);
  const message_texts texts = texts_of(posix_text_of);
  const std::set<std::string> system = system_texts();

  // Each line the manual quotes is one of the tool's, or the system's.
  std::set<std::string> listed;
  std::regex whole_line("quilvex: (.*?)(?: \"[^\"]*\")?(?::(?: (.*))?)?");
  for (const std::string& text : quoted) {
    SCOPED_TRACE(text);
    std::smatch parts;
    if (std::regex_match(text, parts, whole_line)) {
      EXPECT_EQ(texts.what.count(parts[1]), 1u) << "not the tool's";
      listed.insert(parts[1]);
      std::string reason = parts[2];
      if (reason.empty()) continue;
      EXPECT_TRUE(texts.reason.count(reason) || system.count(reason))
          << "not the tool's nor the system's";
      listed.insert(reason);
    } else {
      EXPECT_TRUE(texts.reason.count(text) || system.count(text))
          << "not the tool's nor the system's";
      listed.insert(text);
    }
  }
  // Each of the tool's messages is listed.
  for (const auto* set : {&texts.what, &texts.reason}) {
    for (const std::string& text : *set)
      EXPECT_EQ(listed.count(text), 1u) << "not in the manual: " << text;
  }
}

// Each finding of the platform layer has words of the tool's, those of the
// message it stands for; a system code without words of its own is given
// by number.
TEST(Messages, WordsEveryFindingOfThePlatform) {
  using platform::finding;
  const finding findings[] = {
      finding::locked_by_another,
      finding::fifo_without_reader,
      finding::device,
      finding::not_measurable,
      finding::valid_in_no_reading,
      finding::typed_valid_in_no_reading,
      finding::ends_inside_character,
      finding::in_use_by_another,
      finding::invalid_name,
      finding::no_standard_output,
  };
  char text[256];
  std::set<message> distinct;
  for (finding found : findings) {
    message m = message_for(found);
    SCOPED_TRACE(static_cast<int>(m));
    EXPECT_NE(m, message::none);
    distinct.insert(m);
    const char* words = text_of(m);
    EXPECT_STREQ(
        describe_why(message::none, platform::found(found), text, sizeof text),
        words ? words : "");
    // The tool's own reason comes before what the platform found.
    EXPECT_STREQ(describe_why(message::empty_name, platform::found(found), text,
                              sizeof text),
                 "empty file name");
  }
  EXPECT_EQ(distinct.size(), sizeof findings / sizeof findings[0]);
  EXPECT_EQ(message_for(finding::none), message::none);
  EXPECT_EQ(message_for(finding::readings_disagree),
            message::readings_disagree);
  // Every message has words on one system at least.
  for (int m = 1; m < static_cast<int>(message::count); ++m)
    EXPECT_TRUE(posix_text_of(static_cast<message>(m)) ||
                windows_text_of(static_cast<message>(m)))
        << m;
  platform::error unknown;
  unknown.system_code = 4242;
  std::string said = describe_why(message::none, unknown, text, sizeof text);
  EXPECT_EQ(said.substr(said.size() - 5), " 4242");
}

// Words longer than the room given are cut where it ends, whatever gives
// them: the system, the readings of a name, the tool. No room at all
// leaves the text as it was.
TEST(Messages, CutsWhyAFailureHappenedToTheRoomGiven) {
  platform::error disagree;
  disagree.found = platform::finding::readings_disagree;
  disagree.readings[0] = platform::reading_found::file;
  disagree.readings[2] = platform::reading_found::folder;
  const struct {
    message reason;
    platform::error why;
  } cases[] = {
      {message::none, platform::from_errno(ENOENT)},
      {message::none, disagree},
      {message::name_too_long, platform::error()},
  };
  for (const auto& c : cases) {
    char whole[512];
    const std::string said = describe_why(c.reason, c.why, whole, sizeof whole);
    SCOPED_TRACE(said);
    ASSERT_GT(said.size(), 10u);
    for (std::size_t room : {1, 2, 10}) {
      char text[16];
      EXPECT_EQ(describe_why(c.reason, c.why, text, room),
                said.substr(0, room - 1));
    }
    char untouched[] = "as it was";
    EXPECT_STREQ(describe_why(c.reason, c.why, untouched, 0), "as it was");
  }
  char none[1];
  EXPECT_FALSE(
      platform::system_description(platform::from_errno(ENOENT), none, 0));
}

// The manual names the version of Unicode whose data decide which
// characters a message shows as they are.
TEST(Messages, TheManualNamesTheCharacterTablesUnicodeVersion) {
  const std::string manual = one_line(read_whole(MANUAL_PATH));
  EXPECT_NE(manual.find(std::string("Unicode (version ") + unicode_version +
                        " of its character database)"),
            std::string::npos);
}

// README.txt, the document that the Windows .zip carries, lists every
// message that Windows prints, and no other.
TEST(Messages, TheWindowsReadmeListsEveryMessageThatWindowsPrintsAndNoOther) {
  const std::string readme = read_whole(WINDOWS_README_PATH);
  ASSERT_NE(readme, "");
  std::size_t start = readme.find("\nMessages\n");
  std::size_t end = readme.find("\nReading out.xnq\n", start);
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start, end - start);
  const message_texts windows = texts_of(windows_text_of);

  // Each listed item: "- what "name": reason", its lines joined; and the
  // texts that the descriptions quote, as further reasons.
  std::vector<std::string> items;
  std::set<std::string> listed;
  std::istringstream lines(section);
  std::string line;
  std::string description;
  while (std::getline(lines, line)) {
    if (line.rfind("- ", 0) == 0)
      items.push_back(line.substr(2));
    else if (!items.empty() && line.rfind("    ", 0) == 0)
      description += line.substr(3);
    else if (!items.empty() && line.rfind("  ", 0) == 0)
      items.back() += " " + line.substr(2);
  }
  ASSERT_FALSE(items.empty());
  std::regex quoted("\"([^\"]*)\"");
  for (std::sregex_iterator
           found(description.begin(), description.end(), quoted),
       none;
       found != none; ++found)
    listed.insert((*found)[1]);
  // A reason of "..." stands for the system's own words, and a number for
  // any error's.
  const std::string by_number = windows_text_of(message::no_description);
  std::regex item("(.*?)(?: \"[^\"]*\")?(?:: (.*?))?(?: [0-9]+)?");
  for (const std::string& text : items) {
    SCOPED_TRACE(text);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, item));
    EXPECT_EQ(windows.what.count(parts[1]), 1u) << "not the tool's";
    listed.insert(parts[1]);
    std::string reason = parts[2];
    EXPECT_TRUE(reason.empty() || reason == "..." ||
                windows.reason.count(reason) ||
                reason.rfind("it names ", 0) == 0)
        << "not the tool's on Windows";
    listed.insert(reason);
  }
  // Each of Windows' messages is listed.
  for (const auto* set : {&windows.what, &windows.reason}) {
    for (const std::string& text : *set) {
      if (text != windows_text_of(message::readings_disagree)) {
        EXPECT_EQ(listed.count(text), 1u) << "not in README.txt: " << text;
      }
    }
  }
  // The readings of a name that disagree, in the words the tool uses.
  platform::error two_files =
      platform::found(platform::finding::readings_disagree);
  two_files.readings[platform::utf8_reading] = platform::reading_found::file;
  two_files.readings[platform::ansi_reading] = platform::reading_found::file;
  platform::error a_folder = two_files;
  a_folder.readings[platform::ansi_reading] = platform::reading_found::folder;
  // Three readings, and each names what it found.
  platform::error three = a_folder;
  three.readings[platform::oem_reading] = platform::reading_found::file;
  char words[256];
  EXPECT_STREQ(describe_why(message::none, three, words, sizeof words),
               "it names a file in UTF-8, a folder in ANSI and a file in OEM: "
               "save the answers in one encoding");
  for (const platform::error& why : {two_files, a_folder}) {
    char text[256];
    std::string said = describe_why(message::none, why, text, sizeof text);
    SCOPED_TRACE(said);
    if (why.readings[platform::ansi_reading] == platform::reading_found::folder)
      said = said.substr(0, said.find(':'));
    EXPECT_NE(one_line(readme).find(said), std::string::npos);
  }
}

}  // namespace
