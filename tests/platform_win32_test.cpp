// The Windows platform layer's own words for what only Windows has.
#include "platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "layout_writer.h"

namespace {

std::string described(unsigned long code) {
  platform::error why;
  why.system_code = code;
  char text[256];
  return platform::describe(why, text, sizeof text);
}

// The system's message for `code` in `language`, as one line.
std::string system_message(unsigned long code, WORD language) {
  char text[256];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(language, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() &&
         std::string("\r\n. ").find(message.back()) != std::string::npos)
    message.pop_back();
  return message;
}

// The test runs in a German locale: a system message in the user's
// language would come in a code page that the console need not show, and
// every other message of the tool is English.
TEST(PlatformWin32, DescribesSystemErrorsInEnglish) {
  for (unsigned long code : {ERROR_PIPE_BUSY, ERROR_INVALID_FUNCTION}) {
    SCOPED_TRACE(code);
    std::string english = system_message(code, LANG_ENGLISH);
    ASSERT_NE(english, "");
    if (system_message(code, LANG_NEUTRAL) == english)
      GTEST_SKIP() << "the user's language here is English, so this test "
                      "cannot tell (it runs with LANG=de_DE.UTF-8)";
    EXPECT_EQ(described(code), english);
  }
}

TEST(PlatformWin32, DescribesWhatWindowsAloneHasInTheToolsWords) {
  EXPECT_EQ(described(ERROR_SHARING_VIOLATION),
            "it is in use by another program");
  EXPECT_EQ(described(ERROR_LOCK_VIOLATION), "it is in use by another program");
  EXPECT_EQ(described(ERROR_NO_DATA), "Broken pipe");
  EXPECT_EQ(described(ERROR_PIPE_NOT_CONNECTED), "Broken pipe");
  EXPECT_EQ(described(ERROR_FILE_NOT_FOUND), "No such file or directory");
  EXPECT_EQ(described(ERROR_INVALID_NAME), "not a valid file name on Windows");
  EXPECT_EQ(described(0xdeadbeef),
            "Windows gives no description of error 3735928559");
}

// Files are told apart by their 128-bit id, or the volume and index; an id
// that is not known never makes two files one, and a file on disk that
// cannot be identified may be any file on disk. An input file is known by
// its short index alone, which still tells it from another file.
TEST(PlatformWin32, TellsFilesApartByTheirIds) {
  for (const char* name : {"identity-a", "identity-b"}) {
    HANDLE made = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
  }
  platform::file a1, a2, b;
  platform::file_status a1_input, a2_input, b_input;
  ASSERT_FALSE(platform::open_for_reading("identity-a", &a1, &a1_input));
  ASSERT_FALSE(platform::open_for_reading(".\\identity-a", &a2, &a2_input));
  ASSERT_FALSE(platform::open_for_reading("identity-b", &b, &b_input));
  EXPECT_NE(a1_input.short_index, 0u);
  EXPECT_TRUE(platform::same_file(a1_input, a2_input));
  EXPECT_FALSE(platform::same_file(a1_input, b_input));

  // Asked for in full, as for out.xnq and the standard streams.
  platform::file_status a1_status, a2_status, b_status;
  ASSERT_FALSE(platform::query_status(a1, &a1_status));
  ASSERT_FALSE(platform::query_status(a2, &a2_status));
  ASSERT_FALSE(platform::query_status(b, &b_status));
  EXPECT_TRUE(a1_status.identified);
  EXPECT_TRUE(platform::same_file(a1_status, a2_status));
  EXPECT_FALSE(platform::same_file(a1_status, b_status));
  EXPECT_FALSE(may_be_same_file(a1_status, b_status));
  // An input file against out.xnq's full status.
  EXPECT_TRUE(platform::same_file(a1_input, a2_status));
  EXPECT_FALSE(platform::same_file(b_input, a1_status));

  platform::file_status unknown = a1_status;
  unknown.identified = false;
  unknown.index = unknown.index_high = unknown.short_index = 0;
  EXPECT_FALSE(platform::same_file(unknown, unknown));
  EXPECT_TRUE(may_be_same_file(unknown, b_status));
  platform::close(a1);
  platform::close(a2);
  platform::close(b);
  DeleteFileA("identity-a");
  DeleteFileA("identity-b");
}

}  // namespace
