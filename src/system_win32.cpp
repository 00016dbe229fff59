// The Windows system calls on open files, and the wording of what the
// system says when one fails.
#include "platform_win32.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

// The command line's wildcards are expanded before main, as the shell does
// on POSIX: "quilvex *.bin" is a command line of many arguments.
extern "C" {
int _dowildcard = -1;
}

namespace platform {

error last_error() {
  return from_system_code(GetLastError());
}

error from_system_code(unsigned long code) {
  error why;
  why.system_code = code;
  // Windows alone keeps a file from others while it is open.
  if (why.system_code == ERROR_SHARING_VIOLATION ||
      why.system_code == ERROR_LOCK_VIOLATION)
    why.found = finding::in_use_by_another;
  else if (why.system_code == ERROR_INVALID_NAME)
    why.found = finding::invalid_name;
  return why;
}

bool has_code_pages() {
  return true;
}

// The system codes whose meaning has a C library name, so that a failure
// reads the same as on POSIX.
static int errno_for(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return 0;
  }
}

// The system's message for `code` in `language` (0: the user's own), as
// one line without its closing period, in the console's output code page.
static bool system_message(unsigned long code, DWORD language, char* text,
                           std::size_t size) {
  wchar_t wide[512];
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      language, wide, sizeof wide / sizeof wide[0], nullptr);
  while (length > 0 && wcschr(L"\r\n. ", wide[length - 1]))
    --length;
  if (length == 0) return false;
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetACP();  // no console
  int bytes =
      WideCharToMultiByte(code_page, 0, wide, static_cast<int>(length), text,
                          static_cast<int>(size) - 1, nullptr, nullptr);
  if (bytes <= 0) return false;
  text[bytes] = '\0';
  return true;
}

bool system_description(const error& why, char* text, std::size_t size) {
  if (size == 0) return false;
  int number = why.errno_value;
  if (number == 0) number = errno_for(why.system_code);
  if (number != 0) {
    snprintf(text, size, "%s", strerror(number));
    return true;
  }
  // In English, as every other message is; where Windows has no English
  // text, in the user's language, which is better than a bare number.
  // Wine has English words for every code it has words for.
  // WINE_EXCL_BR_START
  return system_message(why.system_code,
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                        size) ||
         system_message(why.system_code, 0, text, size);
  // WINE_EXCL_BR_STOP
}

error seek_to_end(file f, std::uint64_t* position) {
  // The end position without moving there: one call, where a seek takes
  // two.
  LARGE_INTEGER end;
  if (!GetFileSizeEx(handle_of(f), &end)) return last_error();
  *position = static_cast<std::uint64_t>(end.QuadPart);
  return error();
}

// A pipe that a program run before has left in non-blocking mode
// (PIPE_NOWAIT) is waited on, not failed, as on POSIX. Windows has no
// call that waits for an anonymous pipe to be ready, so the wait is a
// sleep, doubled each time up to 64 ms: no busy loop, and an answer that
// comes is taken within that.
bool waited_for_pipe(HANDLE pipe, DWORD* sleep_ms) {
  DWORD state = 0;
  // Wine: the state of a pipe that gave ERROR_NO_DATA is always known.
  // WINE_EXCL_BR_START
  if (!GetNamedPipeHandleState(pipe, &state, nullptr, nullptr, nullptr, nullptr,
                               0) ||
      !(state & PIPE_NOWAIT))
    return false;
  // WINE_EXCL_BR_STOP
  Sleep(*sleep_ms);
  // Wine: the test's answer comes within the first pauses.
  if (*sleep_ms < 64) *sleep_ms *= 2;  // WINE_EXCL_BR_LINE
  return true;
}

error write_all(file f, const char* bytes, std::size_t size) {
  // A process started without a standard output has none to write to.
  if (f == no_file) return found(finding::no_standard_output);
  // WriteFile, not the C runtime: the runtime reports a reader that has
  // gone as EINVAL, where the system's own code says what happened.
  DWORD sleep_ms = 1;
  while (size > 0) {
    // Wine: no write of 1 GiB.
    // WINE_EXCL_BR_START
    DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    // WINE_EXCL_BR_STOP
    DWORD written = 0;
    if (!WriteFile(handle_of(f), bytes, part, &written, nullptr))
      return last_error();
    if (written == 0) {
      // A full pipe in non-blocking mode takes nothing. Wine: no test
      // fills a non-blocking pipe.
      // WINE_EXCL_BR_START
      if (waited_for_pipe(handle_of(f), &sleep_ms)) continue;
      // WINE_EXCL_BR_STOP
      return from_errno(EIO);
    }
    sleep_ms = 1;
    bytes += written;
    size -= written;
  }
  return error();
}

error lock_for_writing(file f) {
  // Windows' locks are mandatory: a lock on the file's bytes would keep
  // every reader out. One byte far past any real end is locked instead,
  // and quilvex alone asks for it.
  OVERLAPPED far_byte = {};
  far_byte.Offset = 0xfffffffe;
  far_byte.OffsetHigh = 0x7fffffff;
  if (!LockFileEx(handle_of(f),
                  LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &far_byte)) {
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return found(finding::locked_by_another);
    // A file system without byte-range locks.
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)
      return error();
    return last_error();
  }
  return error();
}

error truncate_to(file f, std::uint64_t size) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Wine: a move to an offset in a file open for writing succeeds.
  // WINE_EXCL_BR_START
  if (!SetFilePointerEx(handle_of(f), end, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle_of(f)))
    return last_error();
  // WINE_EXCL_BR_STOP
  return error();
}

error close(file f) {
  if (!CloseHandle(handle_of(f))) return last_error();
  return error();
}

error read_at(file f, std::uint64_t offset, char* buffer, std::size_t size,
              std::size_t* count) {
  // The offset given with the read; the handle's own position moves too,
  // which no caller relies on.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // Wine: no read of 1 GiB.
  // WINE_EXCL_BR_START
  DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
  // WINE_EXCL_BR_STOP
  DWORD got = 0;
  if (!ReadFile(handle_of(f), buffer, part, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) {
      *count = 0;
      return error();
    }
    return last_error();
  }
  *count = got;
  return error();
}

}  // namespace platform
