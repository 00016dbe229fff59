// The built Windows program against what only Windows has: device names
// and named pipes, and files that text mode would change.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Each test runs in a scratch directory of its own, which holds a.bin.
using QuilvexWin32 = in_scratch_with_a_bin;

// The console's own names included: without a console they cannot even be
// opened, and are refused as the devices they are.
TEST_F(QuilvexWin32, RefusesDevicesAndPipesWithoutWaiting) {
  HANDLE pipe =
      CreateNamedPipeA("\\\\.\\pipe\\quilvex-test", PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const struct {
    std::string name, why;
  } cases[] = {
      {"NUL", "a device, not a file"},
      {"COM1", "a device, not a file"},
      {"\\\\.\\pipe\\quilvex-test", "not a regular file or block device"},
      {"CON", "a device, not a file"},
      {"CONIN$", "a device, not a file"},
      {"CONOUT$", "a device, not a file"},
      {"\\\\.\\CON", "a device, not a file"},
      {"\\\\?\\CON", "a device, not a file"},
      {"\\\\?\\NUL", "a device, not a file"},
      {"LPT9", "a device, not a file"},
      {"AUX", "a device, not a file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("out.xnq", old_layout);
    run_result result = run_quilvex({}, c.name + "\nn\n");
    // In a message a backslash is doubled, as every escape is one byte.
    std::string shown;
    for (char byte : c.name)
      shown += byte == '\\' ? std::string("\\\\") : std::string(1, byte);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, first);
    EXPECT_EQ(result.errors, on_console("quilvex: cannot measure \"" + shown +
                                        "\": " + c.why + "\n"));
    EXPECT_EQ(read_file("out.xnq"), "");
  }
  CloseHandle(pipe);
}

// A measured file is read in binary mode: its CR LF pairs and Control-Z
// bytes all count.
TEST_F(QuilvexWin32, MeasuresTheExactBytesOfAFile) {
  write_file("text.bin", "a\r\nb\r\n\x1a\x1a\r\nc");  // 11 bytes
  write_file("a.bin", a_bin_bytes);
  run_result result = run_quilvex({}, "text.bin\r\ny\r\na.bin\r\nn\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("out.xnq"),
            "v1.00\n0x00000000,\"text.bin\"\n0x0000000b,\"a.bin\"\n"
            "0x0000001b,\"\"\n");
}

// A file that another program holds open without sharing it is in use,
// which is not a matter of permissions.
TEST_F(QuilvexWin32, ReportsAFileInUseByAnotherProgram) {
  write_file("locked.bin", "0123");
  write_file("a.bin", a_bin_bytes);
  HANDLE locked = CreateFileA("locked.bin", GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  run_result result = run_quilvex({}, "locked.bin\r\nn\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot open \"locked.bin\": it is in use by "
                       "another program\n"));
  CloseHandle(locked);

  write_file("out.xnq", old_layout);
  locked = CreateFileA("out.xnq", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  result = run_quilvex({}, "a.bin\r\nn\r\n");
  CloseHandle(locked);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot create \"out.xnq\": it is in use by "
                       "another program\n"));
  EXPECT_EQ(read_file("out.xnq"), old_layout);
}

// In piped input a Control-Z byte ends the input wherever it stands: what
// comes before it is read, nothing after it.
TEST_F(QuilvexWin32, EndsPipedInputAtAControlZ) {
  write_file("c.bin", std::string(291, 'c'));
  run_result result = run_quilvex({}, "a.bin\r\ny\r\nc.bin\x1a\r\nn\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, first + another + next + another);
  EXPECT_EQ(result.errors, on_console("quilvex: unexpected end of input\n"));
  EXPECT_EQ(read_file("out.xnq"), "");

  result = run_quilvex({}, "a.bin\r\nn\x1ay\r\nc.bin\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

// Piped names come in the encodings that Windows tools write: UTF-8
// (Notepad, PowerShell 7, often with a byte-order mark), the ANSI code page,
// or the OEM code page (cmd's echo and dir). The file is found in each, and
// out.xnq lists the bytes as they came.
TEST_F(QuilvexWin32, OpensANameInTheEncodingItCameIn) {
  if (GetACP() != 1252 || GetOEMCP() != 437)
    GTEST_SKIP() << "the code pages are not 1252 and 437";
  HANDLE made = CreateFileW(L"caf\u00e9.bin", GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(made, "0123", 4, &written, nullptr));
  CloseHandle(made);
  const struct {
    const char* what;
    std::string input, name;
  } cases[] = {
      {"UTF-8", "caf\xc3\xa9.bin\r\nn\r\n", "caf\xc3\xa9.bin"},
      {"UTF-8 with a byte-order mark",
       "\xef\xbb\xbf"
       "caf\xc3\xa9.bin\r\nn\r\n",
       "caf\xc3\xa9.bin"},
      {"ANSI", "caf\xe9.bin\r\nn\r\n", "caf\xe9.bin"},
      {"OEM", "caf\x82.bin\r\nn\r\n", "caf\x82.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_result result = run_quilvex({}, c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file("out.xnq"),
              "v1.00\n0x00000000,\"" + c.name + "\"\n0x00000004,\"\"\n");
  }
}

// A name whose bytes name one file in one encoding and another file in
// another is refused: which one the user meant cannot be told. When only
// one reading names a file, that file is measured.
TEST_F(QuilvexWin32, RefusesANameThatNamesDifferentFilesInTwoEncodings) {
  if (GetACP() != 1252 || GetOEMCP() != 437)
    GTEST_SKIP() << "the code pages are not 1252 and 437";
  // café.bin, and Ã©.bin, which the UTF-8 bytes of é read as in ANSI.
  for (const wchar_t* name : {L"caf\u00e9.bin", L"caf\u00c3\u00a9.bin"}) {
    HANDLE made = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
  }
  run_result result = run_quilvex({}, "caf\xc3\xa9.bin\r\nn\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot open \"caf\xc3\xa9.bin\": it names "
                       "different files in UTF-8 and in ANSI: save the answers "
                       "in one encoding\n"));
  // OEM's é, which ANSI reads as a low quotation mark.
  HANDLE made = CreateFileW(L"caf\u201a.bin", GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  result = run_quilvex({}, "caf\x82.bin\r\nn\r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot open \"caf\x82.bin\": it names "
                       "different files in ANSI and in OEM: save the answers "
                       "in one encoding\n"));

  // A file in one reading and a folder in another: which the user meant
  // cannot be told either, and the message says what each reading found.
  const struct {
    const wchar_t* file;
    const wchar_t* folder;
    std::string name, found;
  } mixed[] = {
      {L"caf\u00e9.d", L"caf\u00c3\u00a9.d", "caf\xc3\xa9.d",
       "a file in UTF-8 and a folder in ANSI"},
      {L"caf\u00c3\u00a9.e", L"caf\u00e9.e", "caf\xc3\xa9.e",
       "a folder in UTF-8 and a file in ANSI"},
  };
  for (const auto& c : mixed) {
    SCOPED_TRACE(c.found);
    made = CreateFileW(c.file, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    ASSERT_TRUE(CreateDirectoryW(c.folder, nullptr));
    result = run_quilvex({}, c.name + "\r\nn\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              on_console("quilvex: cannot open \"" + c.name + "\": it names " +
                         c.found + ": save the answers in one encoding\n"));
  }
}

// A standard input left non-blocking (PIPE_NOWAIT) with no answer yet is
// waited on, not taken for a broken pipe. Half a name is sent first: once
// the tool has taken it, it can only meet the empty pipe before the rest.
TEST_F(QuilvexWin32, WaitsOnAPipeLeftNonBlocking) {
  quilvex_process tool(false, true);
  ASSERT_TRUE(tool.wait_for_output_ending(first, 10));
  tool.send("a.b");
  ASSERT_TRUE(tool.wait_until_input_taken(10));
  tool.send("in\r\n");
  ASSERT_TRUE(tool.wait_for_output_ending(first + another, 5));
  tool.send("n\r\n");
  EXPECT_EQ(tool.finish(), 0);
  EXPECT_EQ(tool.errors(), "");
  EXPECT_EQ(read_file("out.xnq"), a_layout);
}

// What cannot be opened is said as it is: a missing file behind \\.\ is
// missing, not a device, and a name Windows forbids is not a valid name.
TEST_F(QuilvexWin32, SaysWhyANameCannotBeOpened) {
  const struct {
    std::string name, shown, why;
  } cases[] = {
      {"\\\\.\\C:\\no-such-folder\\a.bin",
       "\\\\\\\\.\\\\C:\\\\no-such-folder\\\\a.bin",
       "No such file or directory"},
      {"*.bin", "*.bin", "not a valid file name on Windows"},
      {"a<b", "a<b", "not a valid file name on Windows"},
      // Read in binary, a CR before CR LF stays in the name, as on POSIX.
      {"a.bin\r", "a.bin\\r", "not a valid file name on Windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_result result = run_quilvex({}, c.name + "\r\nn\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, on_console("quilvex: cannot open \"" + c.shown +
                                        "\": " + c.why + "\n"));
  }
}

// A program started with no standard output at all says so.
TEST_F(QuilvexWin32, ReportsAMissingStandardOutput) {
  run_result result = run_quilvex({"-v"}, "", "<none>");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            on_console("quilvex: write error: no standard output\n"));
}

// Standard output that is out.xnq itself, as "quilvex > out.xnq" leaves
// it: refused before the first prompt, and the file left as it is.
TEST_F(QuilvexWin32, RefusesOutXnqAsItsOwnStandardOutput) {
  write_file("out.xnq", old_layout);
  run_result result = run_quilvex({}, "a.bin\r\nn\r\n", "out.xnq");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            on_console("quilvex: cannot create \"out.xnq\": it is the tool's "
                       "standard output\n"));
  EXPECT_EQ(read_file("out.xnq"), old_layout);
}

}  // namespace
