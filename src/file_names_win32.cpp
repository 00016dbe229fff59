// Names on Windows: the code pages in which a name read from the answers
// may be written, the devices that a bare name stands for, and opening or
// creating the file that a name leads to.
#include "platform_win32.h"

#include <errno.h>
#include <string.h>

namespace platform {

// A 32-bit program on 64-bit Windows has its opens under System32 sent to
// SysWOW64. The tool measures and creates exactly the files named, so the
// redirection is off around its own opens, and only there: the system's
// own loading of DLLs must still be redirected. Elsewhere nothing happens.
class redirection_off {
 public:
  redirection_off() : off_(Wow64DisableWow64FsRedirection(&previous_) != 0) {}
  ~redirection_off() {
    // Only fails if the redirection was never turned off. Wine: the
    // coverage build is 64-bit, whose opens are never redirected.
    if (off_) (void)Wow64RevertWow64FsRedirection(previous_);  // WINE_EXCL_LINE
  }
  redirection_off(const redirection_off&) = delete;
  redirection_off& operator=(const redirection_off&) = delete;

 private:
  PVOID previous_ = nullptr;
  bool off_;
};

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

// The code pages that a typed name may be in, in the order tried. A console
// gives its own input code page. A pipe or a file of answers holds what the
// usual tools write: UTF-8 (Notepad, PowerShell 7), the ANSI code page, or
// the OEM code page (cmd's echo and dir). Plain ASCII is the same in all.
static int code_pages_of_name(const char* name, bool in_console_code_page,
                              UINT pages[reading_count]) {
  bool ascii = true;
  for (const char* c = name; *c; ++c)
    ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  if (ascii) {
    pages[0] = CP_ACP;
    return 1;
  }
  if (in_console_code_page) {
    pages[0] = GetConsoleCP();
    return 1;
  }
  pages[0] = CP_UTF8;
  pages[1] = GetACP();
  pages[2] = GetOEMCP();
  return pages[2] == pages[1] ? 2 : 3;
}

// Whether `name` is valid in `code_page` but for a character that its end
// cuts short: a lead byte, or the start of a UTF-8 sequence.
static bool cut_inside_character(const char* name, UINT code_page) {
  std::size_t length = strlen(name);
  // Wine: the tests' code pages (1252, 437, 932) reach the UTF-8 tails and
  // lead bytes that a cut name ends in, not each length of sequence.
  // WINE_EXCL_BR_START
  for (std::size_t cut = 1; cut <= 3 && cut <= length; ++cut) {
    const char* tail = name + length - cut;
    unsigned char lead = static_cast<unsigned char>(tail[0]);
    bool starts_character;
    if (code_page == CP_UTF8) {
      std::size_t needed = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
      starts_character = lead >= 0xc2 && lead <= 0xf4 && cut < needed;
      for (std::size_t i = 1; i < cut; ++i)
        starts_character = starts_character &&
                           (static_cast<unsigned char>(tail[i]) & 0xc0) == 0x80;
    } else {
      starts_character = cut == 1 && IsDBCSLeadByteEx(code_page, lead);
    }
    if (starts_character &&
        (cut == length ||
         MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name,
                             static_cast<int>(length - cut), nullptr, 0) > 0))
      return true;
  }
  // WINE_EXCL_BR_STOP
  return false;
}

// A bare device name such as CON or CONIN$ names a device wherever it is
// opened: its full path is \\.\ and the device. \\?\ and the device names
// one too. A longer path, such as \\.\C:\dir\a.bin, is a file like any
// other.
static bool names_device(const wide_name& wide) {
  wchar_t full[MAX_PATH];
  DWORD length = GetFullPathNameW(wide.characters, MAX_PATH, full, nullptr);
  // Wine: no name of 79 bytes or less passes MAX_PATH.
  // WINE_EXCL_BR_START
  return length >= 5 && length < MAX_PATH &&
         (wcsncmp(full, L"\\\\.\\", 4) == 0 ||
          wcsncmp(full, L"\\\\?\\", 4) == 0) &&
         !wcschr(full + 4, L'\\');
  // WINE_EXCL_BR_STOP
}

static bool not_found(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

static bool is_folder(const wide_name& wide) {
  DWORD attributes = GetFileAttributesW(wide.characters);
  // Wine: a name denied to an open that is no folder, which its files'
  // Unix modes do not make.
  // WINE_EXCL_BR_START
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // WINE_EXCL_BR_STOP
}

// Whether two handles are one file, asked in full: only for a name whose
// readings in two code pages both open.
static bool same_open_files(HANDLE a, HANDLE b) {
  file_status a_status, b_status;
  // Wine: two readings that open one file, which takes two names of one
  // file on a disk that folds case beyond ASCII.
  // WINE_EXCL_BR_START
  return !query_status(reinterpret_cast<file>(a), &a_status) &&
         !query_status(reinterpret_cast<file>(b), &b_status) &&
         compare_files(reinterpret_cast<file>(a), a_status, b_status) ==
             sameness::same;
  // WINE_EXCL_BR_STOP
}

error open_for_reading(const char* name, bool in_console_code_page,
                       file* opened, file_status* status) {
  *opened = no_file;
  *status = file_status();
  UINT pages[reading_count];
  int count = code_pages_of_name(name, in_console_code_page, pages);
  HANDLE handle = INVALID_HANDLE_VALUE;  // the first reading's file
  // The first reading that is valid: the one that the messages tell of.
  // Empty, where no code page can read the name: it names no device.
  wide_name first = {};
  bool valid = false;
  error missing;  // the first reading that found nothing
  error disagree = found(finding::readings_disagree);
  bool different = false, folder_found = false;
  for (int i = 0; i < count; ++i) {
    wide_name reading;
    if (widen(name, pages[i], &reading))
      continue;  // UTF-8 that is not: try the next
    if (!valid) first = reading;
    valid = true;
    // Opening a pipe or a device does not wait. A directory cannot be
    // opened this way: it is asked for only when the open is denied, so
    // that opening a file costs nothing more.
    redirection_off exact_name;
    HANDLE other =
        CreateFileW(reading.characters, GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
      error why = last_error();
      if (not_found(why.system_code)) {
        if (!missing) missing = why;
        // Wine: access denied to a name that is no folder, as above.
        // WINE_EXCL_BR_START
      } else if (why.system_code == ERROR_ACCESS_DENIED && is_folder(reading)) {
        // WINE_EXCL_BR_STOP
        disagree.readings[i] = reading_found::folder;
        folder_found = true;
      } else {
        // Wine: a reading that fails so after one that opened a file.
        // WINE_EXCL_START
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        // WINE_EXCL_STOP
        // The console's own names fail to open without a console; they
        // are devices all the same, and refused as devices are.
        if (why.system_code == ERROR_SHARING_VIOLATION ||
            !names_device(reading))
          return why;
        status->kind = file_status::character_device;
        return error();
      }
      continue;
    }
    disagree.readings[i] = reading_found::file;
    if (handle == INVALID_HANDLE_VALUE) {
      handle = other;
      first = reading;
      continue;
    }
    // Wine: as for same_open_files().
    // WINE_EXCL_BR_START
    different = different || !same_open_files(handle, other);
    // WINE_EXCL_BR_STOP
    CloseHandle(other);
  }
  if (different || (folder_found && handle != INVALID_HANDLE_VALUE)) {
    CloseHandle(handle);
    return disagree;
  }
  if (folder_found) {
    status->kind = file_status::directory;
    return error();
  }
  if (handle != INVALID_HANDLE_VALUE) {
    if (error why = describe_kind(reinterpret_cast<file>(handle), status)) {
      CloseHandle(handle);
      return why;
    }
    // Known by its index alone, enough to tell it from out.xnq.
    if (status->kind == file_status::regular) index_file(handle, status);
    *opened = reinterpret_cast<file>(handle);
    return error();
  }
  if (names_device(first)) {
    status->kind = file_status::character_device;
    return error();
  }
  if (missing) return missing;
  // Valid in no code page: what Windows says of that (error 1113, "No
  // Unicode translation") tells the user nothing to do. A name cut at 79
  // bytes inside a character can be told so; a typed one typed again.
  for (int i = 0; i < count; ++i)
    if (cut_inside_character(name, pages[i]))
      return found(finding::ends_inside_character);
  return found(in_console_code_page ? finding::typed_valid_in_no_reading
                                    : finding::valid_in_no_reading);
}

finding why_not_measurable(const file_status& status) {
  // CON, NUL, COM1 and the like; a pipe is neither a file nor a device.
  if (status.kind == file_status::character_device) return finding::device;
  return finding::not_measurable;
}

error create_for_writing(const char* name, file* created, file_status* status,
                         bool* readable) {
  wide_name wide;
  // Wine: the names given, out.xnq's, are ASCII in every code page.
  if (error why = widen(name, CP_ACP, &wide)) return why;  // WINE_EXCL_BR_LINE
  redirection_off exact_name;
  // Opened without emptying it, and shared for reading and writing, so
  // that the tool's own redirected standard output can be recognised and
  // refused instead of failing as a file in use. Not shared for deleting:
  // while the tool writes it, nobody can delete or rename it.
  auto open_with = [&](DWORD access) {
    return CreateFileW(wide.characters, access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE handle = open_with(GENERIC_READ | GENERIC_WRITE);
  *readable = handle != INVALID_HANDLE_VALUE;
  // A file that may be written but not read, or that another program has
  // open without sharing it for reading. Wine: no file's Unix mode makes
  // it one that may be written but not read.
  // WINE_EXCL_BR_START
  if (handle == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_ACCESS_DENIED ||
       GetLastError() == ERROR_SHARING_VIOLATION))
    handle = open_with(GENERIC_WRITE);
  // WINE_EXCL_BR_STOP
  if (handle == INVALID_HANDLE_VALUE) {
    error why = last_error();
    // Windows denies access to a directory; say what it is, as POSIX does.
    // Wine: access denied to out.xnq alone is a folder's.
    DWORD attributes = GetFileAttributesW(wide.characters);
    // WINE_EXCL_BR_START
    if (why.system_code == ERROR_ACCESS_DENIED &&
        attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return from_errno(EISDIR);
    // WINE_EXCL_BR_STOP
    return why;
  }
  error why = query_status(reinterpret_cast<file>(handle), status);
  if (why) {
    CloseHandle(handle);
    return why;
  }
  *created = reinterpret_cast<file>(handle);
  return error();
}

error open_existing_for_writing(const char* name, file* opened,
                                file_status* status) {
  wide_name wide;
  // Wine: the names given, out.xnq's, are ASCII in every code page.
  if (error why = widen(name, CP_ACP, &wide)) return why;  // WINE_EXCL_BR_LINE
  redirection_off exact_name;
  HANDLE handle = CreateFileW(wide.characters, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  // Wine: out.xnq, opened again, says what it is.
  // WINE_EXCL_START
  if (error why = query_status(reinterpret_cast<file>(handle), status)) {
    CloseHandle(handle);
    return why;
  }
  // WINE_EXCL_STOP
  *opened = reinterpret_cast<file>(handle);
  return error();
}

bool leads_nowhere(error why) {
  return not_found(why.system_code);
}

error query_status_by_name(const char* name, file_status* status) {
  wide_name wide;
  // Wine: the names given, out.xnq's, are ASCII in every code page.
  if (error why = widen(name, CP_ACP, &wide)) return why;  // WINE_EXCL_BR_LINE
  redirection_off exact_name;
  // No access asked for, only the file's attributes: open beside any
  // other handle, whatever it shares.
  HANDLE handle =
      CreateFileW(wide.characters, FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  error why = query_status(reinterpret_cast<file>(handle), status);
  CloseHandle(handle);
  return why;
}

}  // namespace platform
