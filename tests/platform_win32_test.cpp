// The Windows platform layer's own words for what only Windows has.
#include "platform_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "messages.h"

namespace {

std::string described(unsigned long code) {
  char text[256];
  return describe_why(message::none, platform::from_system_code(code), text,
                      sizeof text);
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

// An input file is known by its 64-bit index alone, which tells it from
// out.xnq at no further cost; where the indexes match, the full id with its
// volume decides, so that another volume's file with the same index is
// never taken for out.xnq, and a file that will not say what it is cannot
// be told apart from any file on disk.
TEST(PlatformWin32, TellsFilesApartByTheirIdsOnTheirVolumes) {
  for (const char* name : {"identity-a", "identity-b"}) {
    HANDLE made = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
  }
  using platform::sameness;
  platform::file a1, a2, b;
  platform::file_status a1_input, a2_input, b_input;
  ASSERT_FALSE(platform::open_for_reading("identity-a", false, &a1, &a1_input));
  ASSERT_FALSE(
      platform::open_for_reading(".\\identity-a", false, &a2, &a2_input));
  ASSERT_FALSE(platform::open_for_reading("identity-b", false, &b, &b_input));

  // Asked for in full, as for out.xnq and the standard streams.
  platform::file_status a1_status, a2_status, b_status;
  ASSERT_FALSE(platform::query_status(a1, &a1_status));
  ASSERT_FALSE(platform::query_status(a2, &a2_status));
  ASSERT_FALSE(platform::query_status(b, &b_status));
  EXPECT_EQ(platform::compare_files(a1, a1_status, a2_status), sameness::same);
  EXPECT_EQ(platform::compare_files(a1, a1_status, b_status),
            sameness::different);
  // An input file against out.xnq's full status.
  EXPECT_EQ(platform::compare_files(a2, a2_input, a1_status), sameness::same);
  EXPECT_EQ(platform::compare_files(b, b_input, a1_status),
            sameness::different);

  // The same index and id on another volume (word 0 is the volume's serial
  // number): another file.
  platform::file_status other_volume = a1_status;
  other_volume.identity[0] ^= 1;
  EXPECT_EQ(platform::compare_files(a2, a2_input, other_volume),
            sameness::different);
  EXPECT_EQ(platform::compare_files(a2, a2_status, other_volume),
            sameness::different);
  // A volume that is not known, as for a handle from a Unix shell under
  // Wine: the same id may be another volume's file.
  platform::file_status no_volume = a1_status;
  no_volume.identity[0] = 0;
  no_volume.identity_known &= ~2u;
  EXPECT_EQ(platform::compare_files(a2, a2_input, no_volume),
            sameness::cannot_tell);

  platform::file_status unknown;
  unknown.kind = platform::file_status::regular;
  EXPECT_EQ(platform::compare_files(platform::no_file, unknown, b_status),
            sameness::cannot_tell);
  platform::file_status device;
  device.kind = platform::file_status::character_device;
  EXPECT_EQ(platform::compare_files(platform::no_file, device, unknown),
            sameness::different);
  platform::close(a1);
  platform::close(a2);
  platform::close(b);
  DeleteFileA("identity-a");
  DeleteFileA("identity-b");
}

}  // namespace
