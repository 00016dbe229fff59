// Faults that Wine gives on no demand, for the Windows program's end-to-end
// tests: linked into the program of the Windows coverage build, in place of
// the system's own entries (the linker's --wrap on their import pointers,
// and on calloc),
// it makes one call fail as QUILVEX_FAULT says. Every other call, and every
// call without QUILVEX_FAULT, goes to the system.
//
//   close-failure
//                closing out.xnq once written fails, as on a network share
//                that could not store what was written; the handle is
//                released all the same
//   close-failure-removed
//                the same, and by then another program has removed out.xnq
//   close-input-failure
//                closing a.bin, once measured, fails
//   truncate-failure
//                cutting out.xnq to what was written fails, as on a full disk
//   size-failure a.bin's size cannot be taken
//   read-back-failure
//                reading out.xnq back fails
//   no-locks     the file system has no byte-range locks
//   no-locks-function
//                the same, said as ERROR_INVALID_FUNCTION
//   lock-failure locking out.xnq is denied
//   give-back-failure
//                moving standard input's position back fails
//   read-no-data reading standard input fails with ERROR_NO_DATA, though
//                its pipe is in blocking mode
//   write-nothing
//                writing standard output takes nothing, though its pipe is
//                in blocking mode
//   kind-failure asking what a.bin is fails
//   layout-kind-failure
//                the same for out.xnq
//   stream-kind-failure
//                the same for standard error
//   no-file-id   the system has no 128-bit file ids (FileIdInfo), as before
//                Windows 8
//   no-file-index
//                the file system gives no file ids or indexes at all
//   layout-gone  out.xnq's name leads nowhere when it is checked, as if
//                another program had moved it
//   layout-replaced
//                the same, as if another program had put another file there
//   read-back-short
//                reading out.xnq back finds it ended at once
//   layout-status-failure
//                asking for the status of the file named out.xnq fails
//   no-description
//                Windows has no words for any error
//   console-read-failure
//                a console read fails
//   console-read-nothing
//                a console read gives nothing, as a Ctrl-C that did not end
//                the program would leave it
//   console-convert-failure
//                a line read from the console cannot be given in its code
//                page
//   no-memory-N  the Nth allocation of 16 KiB or more fails
#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

bool fault_is(const char* name) {
  char fault[64];
  DWORD length = GetEnvironmentVariableA("QUILVEX_FAULT", fault, sizeof fault);
  return length > 0 && length < sizeof fault && strcmp(fault, name) == 0;
}

bool fault_starts(const char* prefix) {
  char fault[64];
  DWORD length = GetEnvironmentVariableA("QUILVEX_FAULT", fault, sizeof fault);
  return length > 0 && length < sizeof fault &&
         strncmp(fault, prefix, strlen(prefix)) == 0;
}

}  // namespace

// The system's own entries, as the linker gives them beside the wrapped
// ones.
extern "C" {
extern decltype(&CloseHandle) __real___imp_CloseHandle;
extern decltype(&SetEndOfFile) __real___imp_SetEndOfFile;
extern decltype(&GetFileSizeEx) __real___imp_GetFileSizeEx;
extern decltype(&ReadFile) __real___imp_ReadFile;
extern decltype(&WriteFile) __real___imp_WriteFile;
extern decltype(&LockFileEx) __real___imp_LockFileEx;
extern decltype(&SetFilePointerEx) __real___imp_SetFilePointerEx;
extern decltype(&GetFileType) __real___imp_GetFileType;
extern decltype(&GetFileInformationByHandleEx)
    __real___imp_GetFileInformationByHandleEx;
extern decltype(&GetFileInformationByHandle)
    __real___imp_GetFileInformationByHandle;
extern decltype(&GetProcAddress) __real___imp_GetProcAddress;
extern decltype(&CreateFileW) __real___imp_CreateFileW;
extern decltype(&FormatMessageW) __real___imp_FormatMessageW;
extern decltype(&ReadConsoleW) __real___imp_ReadConsoleW;
extern decltype(&WideCharToMultiByte) __real___imp_WideCharToMultiByte;
void* __real_calloc(size_t count, size_t size);
}

namespace {

// Whether `handle` is open on a file whose name is `name`.
bool is_named(HANDLE handle, const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH, 0);
  if (length == 0 || length >= MAX_PATH) return false;
  const wchar_t* last = wcsrchr(path, L'\\');
  return last && _wcsicmp(last + 1, name) == 0;
}

bool is_layout(HANDLE handle) {
  return is_named(handle, L"out.xnq");
}

// The handle on out.xnq that was last written, or none.
HANDLE written_layout = INVALID_HANDLE_VALUE;

BOOL fail_with(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL WINAPI close_handle(HANDLE handle) {
  bool layout = handle == written_layout;
  bool input =
      !layout && fault_is("close-input-failure") && is_named(handle, L"a.bin");
  BOOL closed = __real___imp_CloseHandle(handle);
  if (layout) written_layout = INVALID_HANDLE_VALUE;
  if (!closed) return closed;
  if (layout && fault_is("close-failure-removed")) DeleteFileW(L"out.xnq");
  if ((layout &&
       (fault_is("close-failure") || fault_is("close-failure-removed"))) ||
      input)
    return fail_with(ERROR_NETNAME_DELETED);
  return closed;
}

BOOL WINAPI set_end_of_file(HANDLE handle) {
  if (handle == written_layout && fault_is("truncate-failure"))
    return fail_with(ERROR_DISK_FULL);
  return __real___imp_SetEndOfFile(handle);
}

BOOL WINAPI get_file_size(HANDLE handle, LARGE_INTEGER* size) {
  if (fault_is("size-failure")) return fail_with(ERROR_INVALID_FUNCTION);
  return __real___imp_GetFileSizeEx(handle, size);
}

BOOL WINAPI read_file(HANDLE handle, void* buffer, DWORD size, DWORD* got,
                      OVERLAPPED* at) {
  // A read at an offset is the read-back; standard input is read without.
  if (at && fault_is("read-back-failure")) return fail_with(ERROR_NOT_READY);
  if (at && fault_is("read-back-short")) {
    *got = 0;
    return TRUE;
  }
  if (!at && fault_is("read-no-data")) return fail_with(ERROR_NO_DATA);
  return __real___imp_ReadFile(handle, buffer, size, got, at);
}

BOOL WINAPI write_file(HANDLE handle, const void* bytes, DWORD size,
                       DWORD* written, OVERLAPPED* at) {
  if (handle == GetStdHandle(STD_OUTPUT_HANDLE) && fault_is("write-nothing")) {
    *written = 0;
    return TRUE;
  }
  BOOL wrote = __real___imp_WriteFile(handle, bytes, size, written, at);
  if (wrote && written_layout != handle && is_layout(handle))
    written_layout = handle;
  return wrote;
}

BOOL WINAPI lock_file(HANDLE handle, DWORD flags, DWORD reserved, DWORD low,
                      DWORD high, OVERLAPPED* at) {
  if (fault_is("no-locks")) return fail_with(ERROR_NOT_SUPPORTED);
  if (fault_is("no-locks-function")) return fail_with(ERROR_INVALID_FUNCTION);
  if (fault_is("lock-failure")) return fail_with(ERROR_ACCESS_DENIED);
  return __real___imp_LockFileEx(handle, flags, reserved, low, high, at);
}

BOOL WINAPI set_file_pointer(HANDLE handle, LARGE_INTEGER distance,
                             LARGE_INTEGER* position, DWORD method) {
  if (method == FILE_CURRENT && fault_is("give-back-failure"))
    return fail_with(ERROR_NEGATIVE_SEEK);
  return __real___imp_SetFilePointerEx(handle, distance, position, method);
}

DWORD WINAPI get_file_type(HANDLE handle) {
  if ((fault_is("kind-failure") && is_named(handle, L"a.bin")) ||
      (fault_is("layout-kind-failure") && is_layout(handle)) ||
      (fault_is("stream-kind-failure") &&
       handle == GetStdHandle(STD_ERROR_HANDLE))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  return __real___imp_GetFileType(handle);
}

BOOL WINAPI get_file_information_ex(HANDLE handle,
                                    FILE_INFO_BY_HANDLE_CLASS kind, void* into,
                                    DWORD size) {
  if (fault_is("no-file-id") || fault_is("no-file-index"))
    return fail_with(ERROR_INVALID_PARAMETER);
  return __real___imp_GetFileInformationByHandleEx(handle, kind, into, size);
}

BOOL WINAPI get_file_information(HANDLE handle,
                                 BY_HANDLE_FILE_INFORMATION* into) {
  if (fault_is("no-file-index")) return fail_with(ERROR_INVALID_FUNCTION);
  return __real___imp_GetFileInformationByHandle(handle, into);
}

FARPROC WINAPI get_proc_address(HMODULE module, const char* name) {
  if (fault_is("no-file-index") && strcmp(name, "NtQueryInformationFile") == 0)
    return nullptr;
  return __real___imp_GetProcAddress(module, name);
}

HANDLE WINAPI create_file(const wchar_t* name, DWORD access, DWORD sharing,
                          SECURITY_ATTRIBUTES* security, DWORD disposition,
                          DWORD flags, HANDLE model) {
  // The check by name opens for attributes alone.
  if (access == FILE_READ_ATTRIBUTES && _wcsicmp(name, L"out.xnq") == 0) {
    if (fault_is("layout-gone")) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (fault_is("layout-status-failure")) {
      SetLastError(ERROR_NOT_READY);
      return INVALID_HANDLE_VALUE;
    }
    if (fault_is("layout-replaced")) name = L"a.bin";
  }
  return __real___imp_CreateFileW(name, access, sharing, security, disposition,
                                  flags, model);
}

DWORD WINAPI format_message(DWORD flags, const void* source, DWORD code,
                            DWORD language, wchar_t* text, DWORD size,
                            va_list* arguments) {
  if (fault_is("no-description")) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  return __real___imp_FormatMessageW(flags, source, code, language, text, size,
                                     arguments);
}

BOOL WINAPI read_console(HANDLE console, void* buffer, DWORD size, DWORD* got,
                         void* control) {
  if (fault_is("console-read-failure"))
    return fail_with(ERROR_NOT_ENOUGH_MEMORY);
  if (fault_is("console-read-nothing")) {
    *got = 0;
    return TRUE;
  }
  return __real___imp_ReadConsoleW(console, buffer, size, got, control);
}

int WINAPI wide_char_to_multi_byte(UINT code_page, DWORD flags,
                                   const wchar_t* wide, int count, char* bytes,
                                   int size, const char* lost_as, BOOL* lost) {
  if (fault_is("console-convert-failure")) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return __real___imp_WideCharToMultiByte(code_page, flags, wide, count, bytes,
                                          size, lost_as, lost);
}

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  static int buffers = 0;
  if (size != 0 && count >= 16384 / size && fault_starts("no-memory-")) {
    char fault[32];
    snprintf(fault, sizeof fault, "no-memory-%d", ++buffers);
    if (fault_is(fault)) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __real_calloc(count, size);
}

// The import pointers that the program's calls go through.
extern "C" {
decltype(&CloseHandle) __wrap___imp_CloseHandle = close_handle;
decltype(&SetEndOfFile) __wrap___imp_SetEndOfFile = set_end_of_file;
decltype(&GetFileSizeEx) __wrap___imp_GetFileSizeEx = get_file_size;
decltype(&ReadFile) __wrap___imp_ReadFile = read_file;
decltype(&WriteFile) __wrap___imp_WriteFile = write_file;
decltype(&LockFileEx) __wrap___imp_LockFileEx = lock_file;
decltype(&SetFilePointerEx) __wrap___imp_SetFilePointerEx = set_file_pointer;
decltype(&GetFileType) __wrap___imp_GetFileType = get_file_type;
decltype(&GetFileInformationByHandleEx)
    __wrap___imp_GetFileInformationByHandleEx = get_file_information_ex;
decltype(&GetFileInformationByHandle) __wrap___imp_GetFileInformationByHandle =
    get_file_information;
decltype(&GetProcAddress) __wrap___imp_GetProcAddress = get_proc_address;
decltype(&CreateFileW) __wrap___imp_CreateFileW = create_file;
decltype(&FormatMessageW) __wrap___imp_FormatMessageW = format_message;
decltype(&ReadConsoleW) __wrap___imp_ReadConsoleW = read_console;
decltype(&WideCharToMultiByte) __wrap___imp_WideCharToMultiByte =
    wide_char_to_multi_byte;
}
