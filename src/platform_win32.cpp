#include "platform.h"

#include <windows.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

// The command line's wildcards are expanded before main, as the shell does
// on POSIX: "quilvex *.bin" is a command line of many arguments.
extern "C" {
int _dowildcard = -1;
}

namespace platform {

static error last_error() {
  error reason;
  reason.system_code = GetLastError();
  return reason;
}

// The system codes whose meaning has a C library name, so that a failure
// reads the same as on POSIX.
static int errno_for(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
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

const char* describe(error reason, char* text, std::size_t size) {
  if (size == 0) return text;
  if (reason.explanation) {
    snprintf(text, size, "%s", reason.explanation);
    return text;
  }
  // Windows alone keeps a file from others while it is open.
  if (reason.system_code == ERROR_SHARING_VIOLATION ||
      reason.system_code == ERROR_LOCK_VIOLATION) {
    snprintf(text, size, "%s", "it is in use by another program");
    return text;
  }
  int number = reason.errno_value;
  if (number == 0) number = errno_for(reason.system_code);
  if (number != 0) {
    snprintf(text, size, "%s", strerror(number));
    return text;
  }
  // In English, as every other message is: the user's language would come
  // in a code page that the console need not show.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      reason.system_code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
      static_cast<DWORD>(size), nullptr);
  // One line, without the system's closing period and line break.
  while (length > 0 && strchr("\r\n. ", text[length - 1]))
    --length;
  if (length == 0)
    snprintf(text, size, "system error %lu", reason.system_code);
  else
    text[length] = '\0';
  return text;
}

static HANDLE handle_of(file f) {
  return reinterpret_cast<HANDLE>(f);
}

file standard_stream(int number) {
  // Below -1 when the process has no such stream at all.
  std::intptr_t handle = _get_osfhandle(number);
  return handle < 0 ? no_file : handle;
}

const char console_line_ending[] = "\r\n";
const char null_device[] = "NUL";

// A name in the system's own characters. Names are at most 79 bytes, and
// no code page makes more characters than bytes.
struct wide_name {
  wchar_t characters[128];
};

static error widen(const char* name, UINT code_page, wide_name* wide) {
  if (!MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name, -1,
                           wide->characters, 128))
    return last_error();
  return error();
}

// The code page that a typed name arrived in: a console delivers its input
// code page, which is not the ANSI code page that the rest of the system
// takes names in (437 against 1252, say).
static UINT code_page_of_names() {
  DWORD mode;
  if (GetConsoleMode(handle_of(standard_stream(standard_input)), &mode))
    return GetConsoleCP();
  return CP_ACP;
}

// A name such as CON or CONIN$ is a device wherever it is opened.
static bool names_device(const wide_name& wide) {
  wchar_t full[MAX_PATH];
  DWORD length = GetFullPathNameW(wide.characters, MAX_PATH, full, nullptr);
  return length >= 4 && length < MAX_PATH && wcsncmp(full, L"\\\\.\\", 4) == 0;
}

error open_for_reading(const char* name, file* opened, file_status* status) {
  wide_name wide;
  if (error reason = widen(name, code_page_of_names(), &wide)) return reason;
  // Backup semantics lets a directory be opened, so that it is reported as
  // one. Opening a pipe or a device does not wait.
  HANDLE handle =
      CreateFileW(wide.characters, GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error reason = last_error();
    // The console's names fail to open without a console; they are
    // devices all the same, and refused as devices are.
    if (reason.system_code != ERROR_SHARING_VIOLATION && names_device(wide)) {
      *opened = no_file;
      *status = file_status();
      status->kind = file_status::character_device;
      return error();
    }
    return reason;
  }
  if (error reason = query_status(reinterpret_cast<file>(handle), status)) {
    CloseHandle(handle);
    return reason;
  }
  *opened = reinterpret_cast<file>(handle);
  return error();
}

error query_status(file f, file_status* status) {
  *status = file_status();
  // Only disk files have a size: not a console, a pipe or NUL.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle_of(f));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return last_error();
  if (type != FILE_TYPE_DISK) return error();
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle_of(f), &information))
    return last_error();
  status->kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                     ? file_status::directory
                     : file_status::regular;
  status->identified = true;
  status->volume = information.dwVolumeSerialNumber;
  status->index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
      information.nFileIndexLow;
  return error();
}

error seek_to_end(file f, std::uint64_t* position) {
  LARGE_INTEGER distance, end;
  distance.QuadPart = 0;
  if (!SetFilePointerEx(handle_of(f), distance, &end, FILE_END))
    return last_error();
  *position = static_cast<std::uint64_t>(end.QuadPart);
  return error();
}

// Handles are never standard streams on Windows: a file opened by
// CreateFile cannot become one.
error reserve_standard_streams() {
  return error();
}

error create_for_writing(const char* name, file* created, file_status* status) {
  wide_name wide;
  if (error reason = widen(name, CP_ACP, &wide)) return reason;
  // Opened without emptying it, and shared for writing, so that the
  // tool's own redirected standard output can be recognised and refused
  // instead of failing as a file in use.
  HANDLE handle =
      CreateFileW(wide.characters, GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error reason = last_error();
    // Windows denies access to a directory; say what it is, as POSIX does.
    DWORD attributes = GetFileAttributesW(wide.characters);
    if (reason.system_code == ERROR_ACCESS_DENIED &&
        attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return from_errno(EISDIR);
    return reason;
  }
  error reason = query_status(reinterpret_cast<file>(handle), status);
  if (reason) {
    CloseHandle(handle);
    return reason;
  }
  *created = reinterpret_cast<file>(handle);
  return error();
}

error write_all(file f, const char* bytes, std::size_t size) {
  // WriteFile, not the C runtime: the runtime reports a reader that has
  // gone as EINVAL, where the system's own code says what happened.
  while (size > 0) {
    DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_of(f), bytes, part, &written, nullptr))
      return last_error();
    if (written == 0) return from_errno(EIO);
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
    if (GetLastError() == ERROR_LOCK_VIOLATION)
      return refusal("another quilvex is writing it");
    return last_error();
  }
  return error();
}

error truncate_to(file f, std::uint64_t size) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handle_of(f), end, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle_of(f)))
    return last_error();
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

error close(file f) {
  if (!CloseHandle(handle_of(f))) return last_error();
  return error();
}

error read(file f, char* buffer, std::size_t size, std::size_t* count,
           bool* ends_input) {
  // Read in binary: the caller takes CR LF as one newline. A pipe whose
  // writer has gone has simply ended.
  DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(handle_of(f), buffer, part, &got, nullptr)) {
    if (GetLastError() != ERROR_BROKEN_PIPE) return last_error();
    got = 0;
  }
  // A Control-Z ends the input wherever it stands, as it does for every
  // console program: what comes before it is read, nothing after it.
  const void* control_z = memchr(buffer, 0x1a, got);
  *count = control_z ? static_cast<const char*>(control_z) - buffer : got;
  *ends_input = control_z || got == 0;
  return error();
}

bool is_terminal(file f) {
  DWORD mode;
  return f != no_file && GetConsoleMode(handle_of(f), &mode);
}

}  // namespace platform
