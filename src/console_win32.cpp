// The Windows console and the standard streams: which handles they are,
// the console's code pages, and reading answers from the console, a pipe
// or a file.
#include "platform_win32.h"

#include <io.h>
#include <string.h>

namespace platform {

file standard_stream(int number) {
  // Below -1 when the process has no such stream at all.
  std::intptr_t handle = _get_osfhandle(number);
  return handle < 0 ? no_file : handle;
}

const char console_line_ending[] = "\r\n";

unsigned console_code_page() {
  UINT code_page = GetConsoleOutputCP();
  return code_page != 0 ? code_page : GetACP();  // no console
}

character decode_in_code_page(unsigned code_page, const char* bytes,
                              std::size_t count) {
  character c;
  if (IsDBCSLeadByteEx(code_page, static_cast<unsigned char>(bytes[0]))) {
    if (count < 2) {
      c.state = character::cut_short;
      return c;
    }
    c.length = 2;
  }
  // A character of one or two bytes in a code page is one UTF-16 unit:
  // none lies past U+FFFF.
  wchar_t wide[2];
  int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes,
                                  static_cast<int>(c.length), wide, 2);
  if (units != 1) {
    c.length = 1;  // a lead byte with a byte that cannot follow it
    return c;
  }
  c.code_point = wide[0];
  c.state = character::valid;
  return c;
}

// How long a console read that gave nothing waits for the Ctrl-C that may
// have cut it short: the system's handler ends the process from a thread of
// its own, with the status of a Ctrl-C.
constexpr DWORD control_c_wait_ms = 100;

// Reads a console line as Unicode, as careful console programs do, and
// gives it in the console's input code page: ReadFile would give nothing
// for a character outside the code page on older Windows 10 consoles.
static error read_console(HANDLE console, char* buffer, std::size_t size,
                          read_result* result) {
  wchar_t wide[4096];
  // Wine: every read is given the same buffer.
  // WINE_EXCL_BR_START
  DWORD room = static_cast<DWORD>(size / 4 < 4096 ? size / 4 : 4096);
  // WINE_EXCL_BR_STOP
  DWORD got = 0;
  // Wine ends the program at a Ctrl-C before the read returns.
  if (!ReadConsoleW(console, wide, room, &got, nullptr) &&
      GetLastError() != ERROR_OPERATION_ABORTED)  // WINE_EXCL_BR_LINE
    return last_error();
  if (got == 0) {
    // Ctrl-C or Ctrl-Break: the process is about to end. Still here after
    // the wait, it was the end of the input.
    Sleep(control_c_wait_ms);
    result->ends_input = true;
    return error();
  }
  UINT code_page = GetConsoleCP();
  BOOL lost = FALSE;
  const char lost_as[] = {lost_character, '\0'};
  bool utf8 = code_page == CP_UTF8;
  // Wine: the tests' consoles are at code page 437, not UTF-8's.
  // WINE_EXCL_BR_START
  int bytes =
      WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide,
                          static_cast<int>(got), buffer, static_cast<int>(size),
                          utf8 ? nullptr : lost_as, utf8 ? nullptr : &lost);
  // WINE_EXCL_BR_STOP
  if (bytes <= 0) return last_error();
  result->count = static_cast<std::size_t>(bytes);
  result->lossy = lost != FALSE;
  return error();
}

error read(file f, bool typed_at_terminal, char* buffer, std::size_t size,
           read_result* result) {
  *result = read_result();
  if (typed_at_terminal) {
    if (error why = read_console(handle_of(f), buffer, size, result))
      return why;
  } else {
    // Read in binary: the caller takes CR LF as one newline. A pipe whose
    // writer has gone has simply ended.
    // Wine: no read asks for 1 GiB.
    // WINE_EXCL_BR_START
    DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    // WINE_EXCL_BR_STOP
    DWORD got = 0;
    DWORD sleep_ms = 1;
    while (!ReadFile(handle_of(f), buffer, part, &got, nullptr)) {
      error why = last_error();
      // An empty pipe in non-blocking mode, not one that has ended.
      if (why.system_code == ERROR_NO_DATA &&
          waited_for_pipe(handle_of(f), &sleep_ms))
        continue;
      if (why.system_code != ERROR_BROKEN_PIPE) return why;
      got = 0;
      break;
    }
    result->count = got;
    result->ends_input = got == 0;
  }
  // A Control-Z ends the input wherever it stands, as it does for every
  // console program: what comes before it is read, nothing after it.
  if (const void* control_z = memchr(buffer, 0x1a, result->count)) {
    std::size_t before = static_cast<const char*>(control_z) - buffer;
    result->past_end = result->count - before;
    result->count = before;
    result->ends_input = true;
  }
  return error();
}

error give_back(file f, std::size_t unread) {
  // Only a disk file can be given back; what a pipe or the console has
  // given is gone.
  if (unread == 0 || GetFileType(handle_of(f)) != FILE_TYPE_DISK)
    return error();
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(unread);
  if (!SetFilePointerEx(handle_of(f), back, nullptr, FILE_CURRENT))
    return last_error();
  return error();
}

bool is_terminal(file f) {
  DWORD mode;
  return f != no_file && GetConsoleMode(handle_of(f), &mode);
}

bool echoes_input(file f) {
  DWORD mode;
  // Wine: no test turns a console's echo off, as ENABLE_ECHO_INPUT does.
  // WINE_EXCL_BR_START
  return GetConsoleMode(handle_of(f), &mode) && (mode & ENABLE_ECHO_INPUT) != 0;
  // WINE_EXCL_BR_STOP
}

const char null_device[] = "NUL";

// Handles are never standard streams on Windows: a file opened by
// CreateFile cannot become one.
error reserve_standard_streams() {
  return error();
}

}  // namespace platform
