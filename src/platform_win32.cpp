#include "platform.h"

#include "console_text.h"

#include <windows.h>
#include <winternl.h>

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
  error why;
  why.system_code = GetLastError();
  return why;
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

// Bit 29 marks a code as the application's own, never the system's. The
// tool's own code for a name whose readings in different code pages found
// different things carries what each found, two bits a reading.
constexpr unsigned long readings_disagree = 1ul << 29;
enum reading_found { found_nothing, found_a_file, found_a_folder };
static const char* const reading_names[] = {"UTF-8", "ANSI", "OEM"};

static unsigned found_by(unsigned long code, int reading) {
  return (code >> (2 * reading)) & 3;
}

// "it names different files in UTF-8 and in ANSI", or where a folder is
// among them, what each reading found: "it names a file in UTF-8 and a
// folder in ANSI".
static void describe_readings(unsigned long code, char* text,
                              std::size_t size) {
  bool folder = false;
  int count = 0;
  for (int reading = 0; reading < 3; ++reading) {
    folder = folder || found_by(code, reading) == found_a_folder;
    count += found_by(code, reading) != found_nothing;
  }
  int length =
      snprintf(text, size, "it names %s", folder ? "" : "different files ");
  for (int reading = 0, listed = 0; reading < 3; ++reading) {
    unsigned found = found_by(code, reading);
    if (found == found_nothing || length < 0 ||
        static_cast<std::size_t>(length) >= size)
      continue;
    const char* joint = listed == 0 ? "" : listed == count - 1 ? " and " : ", ";
    ++listed;
    length += snprintf(text + length, size - length, "%s%sin %s", joint,
                       !folder                   ? ""
                       : found == found_a_folder ? "a folder "
                                                 : "a file ",
                       reading_names[reading]);
  }
  if (length >= 0 && static_cast<std::size_t>(length) < size)
    snprintf(text + length, size - length,
             ": save the answers in one encoding");
}

const char* describe(error why, char* text, std::size_t size) {
  if (size == 0) return text;
  if (why.system_code & readings_disagree) {
    describe_readings(why.system_code, text, size);
    return text;
  }
  if (why.explanation) {
    snprintf(text, size, "%s", why.explanation);
    return text;
  }
  // Windows alone keeps a file from others while it is open.
  if (why.system_code == ERROR_SHARING_VIOLATION ||
      why.system_code == ERROR_LOCK_VIOLATION) {
    snprintf(text, size, "%s", "it is in use by another program");
    return text;
  }
  if (why.system_code == ERROR_INVALID_NAME) {
    snprintf(text, size, "%s", "not a valid file name on Windows");
    return text;
  }
  int number = why.errno_value;
  if (number == 0) number = errno_for(why.system_code);
  if (number != 0) {
    snprintf(text, size, "%s", strerror(number));
    return text;
  }
  // In English, as every other message is; where Windows has no English
  // text, in the user's language, which is better than a bare number.
  if (system_message(why.system_code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                     size) ||
      system_message(why.system_code, 0, text, size))
    return text;
  snprintf(text, size, "Windows gives no description of error %lu",
           why.system_code);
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

unsigned console_code_page() {
  UINT code_page = GetConsoleOutputCP();
  return code_page != 0 ? code_page : GetACP();  // no console
}

bool begins_double_byte(unsigned code_page, unsigned char c) {
  return IsDBCSLeadByteEx(code_page, c) != FALSE;
}

bool decode_character(unsigned code_page, const char* bytes, std::size_t length,
                      std::uint32_t* code_point) {
  wchar_t wide[2];
  int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes,
                                  static_cast<int>(length), wide, 2);
  if (units == 1) {
    *code_point = wide[0];
  } else if (units == 2 && IS_HIGH_SURROGATE(wide[0]) &&
             IS_LOW_SURROGATE(wide[1])) {
    *code_point = 0x10000 + ((wide[0] - 0xd800u) << 10) + (wide[1] - 0xdc00u);
  } else {
    return false;
  }
  return true;
}
const char null_device[] = "NUL";

// Handles are never standard streams on Windows: a file opened by
// CreateFile cannot become one.
error reserve_standard_streams() {
  return error();
}

// A 32-bit program on 64-bit Windows has its opens under System32 sent to
// SysWOW64. The tool measures and creates exactly the files named, so the
// redirection is off around its own opens, and only there: the system's
// own loading of DLLs must still be redirected. Elsewhere nothing happens.
class redirection_off {
 public:
  redirection_off() : off_(Wow64DisableWow64FsRedirection(&previous_) != 0) {}
  ~redirection_off() {
    // Only fails if the redirection was never turned off.
    if (off_) (void)Wow64RevertWow64FsRedirection(previous_);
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
static int code_pages_of_name(const char* name, bool typed, UINT pages[3]) {
  bool ascii = true;
  for (const char* c = name; *c; ++c)
    ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  if (ascii) {
    pages[0] = CP_ACP;
    return 1;
  }
  if (typed) {
    pages[0] = GetConsoleCP();
    return 1;
  }
  pages[0] = CP_UTF8;
  pages[1] = GetACP();
  pages[2] = GetOEMCP();
  return pages[2] == pages[1] ? 2 : 3;
}

// A bare device name such as CON or CONIN$ names a device wherever it is
// opened: its full path is \\.\ and the device. A longer \\.\ path, such
// as \\.\C:\dir\a.bin, is a file like any other.
static bool names_device(const wide_name& wide) {
  wchar_t full[MAX_PATH];
  DWORD length = GetFullPathNameW(wide.characters, MAX_PATH, full, nullptr);
  return length >= 5 && length < MAX_PATH &&
         wcsncmp(full, L"\\\\.\\", 4) == 0 && !wcschr(full + 4, L'\\');
}

static bool not_found(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

static bool is_folder(const wide_name& wide) {
  DWORD attributes = GetFileAttributesW(wide.characters);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether `f` is a file on disk, the only kind that has a size: not a
// console, a pipe or NUL.
static error describe_kind(file f, file_status* status) {
  *status = file_status();
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle_of(f));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return last_error();
  if (type == FILE_TYPE_DISK) status->kind = file_status::regular;
  if (type == FILE_TYPE_CHAR) status->kind = file_status::character_device;
  return error();
}

// What a file's identity words hold: the volume's serial number, the file's
// id in two halves (ReFS needs all 128 bits), and the 64-bit index alone.
// An input file is known by the index alone, which is cheap to ask for;
// the rest is asked only where indexes match.
enum identity_word { volume_word, id_low_word, id_high_word, index_word };
enum identity_bit { id_known = 1, volume_known = 2, index_known = 4 };

// The 128-bit id with its volume where Windows has it, in one call; else
// the volume's serial number and the 64-bit index. An id of 0 is unknown,
// never a match. A handle that Wine hands over from a Unix shell tells its
// id but not its volume (a serial of 0).
static void identify(file f, file_status* status) {
  FILE_ID_INFO id;
  std::uint64_t low = 0, high = 0, volume = 0;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandleEx(handle_of(f), FileIdInfo, &id, sizeof id)) {
    memcpy(&low, id.FileId.Identifier, 8);
    memcpy(&high, id.FileId.Identifier + 8, 8);
    volume = id.VolumeSerialNumber;
  }
  if (low == 0 && high == 0 &&
      GetFileInformationByHandle(handle_of(f), &information)) {
    volume = information.dwVolumeSerialNumber;
    low = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
          information.nFileIndexLow;
  }
  status->identity[volume_word] = volume;
  status->identity[id_low_word] = low;
  status->identity[id_high_word] = high;
  if (low != 0 || high != 0) status->identity_known |= id_known;
  if (volume != 0) status->identity_known |= volume_known;
}

// The 64-bit index by which NTFS and ReFS know a file, without its volume:
// one call that Wine answers from the file itself, where the id with its
// volume (FileIdInfo) costs it a look at the volume. Win32 has no call for
// it, so ntdll's, which every process has loaded, is looked up.
static void index_file(HANDLE handle, file_status* status) {
  using query_function =
      LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
  constexpr int file_internal_information = 6;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  FARPROC found =
      ntdll ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
  if (!found) return;
  auto query =
      reinterpret_cast<query_function>(reinterpret_cast<void (*)()>(found));
  IO_STATUS_BLOCK io;
  LARGE_INTEGER index;
  if (query(handle, &io, &index, sizeof index, file_internal_information) < 0 ||
      index.QuadPart == 0)
    return;
  status->identity[index_word] = static_cast<std::uint64_t>(index.QuadPart);
  status->identity_known |= index_known;
}

sameness compare_files(file a, const file_status& a_status,
                       const file_status& b_status) {
  const unsigned both = a_status.identity_known & b_status.identity_known;
  // Indexes that differ are different files, on any volume: the common
  // case costs nothing more.
  if ((both & index_known) &&
      a_status.identity[index_word] != b_status.identity[index_word])
    return sameness::different;
  // The same index may be another volume's file: the full id decides.
  file_status a_full = a_status;
  if (!(a_full.identity_known & id_known) && a != no_file &&
      a_full.kind == file_status::regular)
    identify(a, &a_full);
  if (a_full.identity_known & b_status.identity_known & id_known) {
    if (a_full.identity[id_low_word] != b_status.identity[id_low_word] ||
        a_full.identity[id_high_word] != b_status.identity[id_high_word])
      return sameness::different;
    if (a_full.identity_known & b_status.identity_known & volume_known)
      return a_full.identity[volume_word] == b_status.identity[volume_word]
                 ? sameness::same
                 : sameness::different;
  }
  // A file on disk that will not say enough may be any file on disk.
  return a_status.kind == file_status::regular &&
                 b_status.kind == file_status::regular
             ? sameness::cannot_tell
             : sameness::different;
}

// Whether two handles are one file, asked in full: only for a name whose
// readings in two code pages both open.
static bool same_open_files(HANDLE a, HANDLE b) {
  file_status a_status, b_status;
  return !query_status(reinterpret_cast<file>(a), &a_status) &&
         !query_status(reinterpret_cast<file>(b), &b_status) &&
         compare_files(reinterpret_cast<file>(a), a_status, b_status) ==
             sameness::same;
}

error open_for_reading(const char* name, bool typed, file* opened,
                       file_status* status) {
  *opened = no_file;
  *status = file_status();
  UINT pages[3];
  int count = code_pages_of_name(name, typed, pages);
  HANDLE handle = INVALID_HANDLE_VALUE;  // the first reading's file
  // The first reading that is valid: the one that the messages tell of.
  // Empty, where no code page can read the name: it names no device.
  wide_name first = {};
  bool valid = false;
  error missing;            // the first reading that found nothing
  error invalid;            // a code page that the name is not valid in
  unsigned long found = 0;  // two bits a reading, as describe() reads them
  bool different = false, folder_found = false;
  for (int i = 0; i < count; ++i) {
    wide_name reading;
    if (error why = widen(name, pages[i], &reading)) {
      invalid = why;  // UTF-8 that is not: try the next
      continue;
    }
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
      } else if (why.system_code == ERROR_ACCESS_DENIED && is_folder(reading)) {
        found |= found_a_folder << (2 * i);
        folder_found = true;
      } else {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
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
    found |= found_a_file << (2 * i);
    if (handle == INVALID_HANDLE_VALUE) {
      handle = other;
      first = reading;
      continue;
    }
    different = different || !same_open_files(handle, other);
    CloseHandle(other);
  }
  if (different || (folder_found && handle != INVALID_HANDLE_VALUE)) {
    CloseHandle(handle);
    error why;
    why.system_code = readings_disagree | found;
    return why;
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
  // Valid in no code page, as a name cut inside a double-byte character is.
  text_encoding ansi;
  ansi.code_page = GetACP();
  if (whole_characters(ansi, name) < strlen(name))
    return refusal(
        "the name ends inside a character, as a name cut at 79 bytes may");
  return invalid;
}

const char* why_not_measurable(const file_status& status) {
  // CON, NUL, COM1 and the like; a pipe is neither a file nor a device.
  if (status.kind == file_status::character_device)
    return "a device, not a file";
  return "not a regular file or block device";
}

error query_status(file f, file_status* status) {
  if (error why = describe_kind(f, status)) return why;
  if (status->kind == file_status::regular) {
    identify(f, status);
    index_file(handle_of(f), status);
  }
  return error();
}

error seek_to_end(file f, std::uint64_t* position) {
  // The end position without moving there: one call, where a seek takes
  // two.
  LARGE_INTEGER end;
  if (!GetFileSizeEx(handle_of(f), &end)) return last_error();
  *position = static_cast<std::uint64_t>(end.QuadPart);
  return error();
}

error create_for_writing(const char* name, file* created, file_status* status,
                         bool* readable) {
  wide_name wide;
  if (error why = widen(name, CP_ACP, &wide)) return why;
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
  // open without sharing it for reading.
  if (handle == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_ACCESS_DENIED ||
       GetLastError() == ERROR_SHARING_VIOLATION))
    handle = open_with(GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) {
    error why = last_error();
    // Windows denies access to a directory; say what it is, as POSIX does.
    DWORD attributes = GetFileAttributesW(wide.characters);
    if (why.system_code == ERROR_ACCESS_DENIED &&
        attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return from_errno(EISDIR);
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

error query_status_by_name(const char* name, file_status* status) {
  wide_name wide;
  if (error why = widen(name, CP_ACP, &wide)) return why;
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

// A pipe that a program run before has left in non-blocking mode
// (PIPE_NOWAIT) is waited on, not failed, as on POSIX. Windows has no
// call that waits for an anonymous pipe to be ready, so the wait is a
// sleep, longer each time up to 50 ms: no busy loop, and an answer that
// comes is taken within that.
static bool waited_for_pipe(HANDLE pipe, DWORD* sleep_ms) {
  DWORD state = 0;
  if (!GetNamedPipeHandleState(pipe, &state, nullptr, nullptr, nullptr, nullptr,
                               0) ||
      !(state & PIPE_NOWAIT))
    return false;
  Sleep(*sleep_ms);
  if (*sleep_ms < 50) *sleep_ms *= 2;
  return true;
}

error write_all(file f, const char* bytes, std::size_t size) {
  // A process started without a standard output has none to write to.
  if (f == no_file) return refusal("no standard output");
  // WriteFile, not the C runtime: the runtime reports a reader that has
  // gone as EINVAL, where the system's own code says what happened.
  DWORD sleep_ms = 1;
  while (size > 0) {
    DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle_of(f), bytes, part, &written, nullptr))
      return last_error();
    if (written == 0) {
      // A full pipe in non-blocking mode takes nothing.
      if (waited_for_pipe(handle_of(f), &sleep_ms)) continue;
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
    if (code == ERROR_LOCK_VIOLATION)
      return refusal("it is locked by another program");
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
  if (!SetFilePointerEx(handle_of(f), end, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle_of(f)))
    return last_error();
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
  DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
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
  DWORD room = static_cast<DWORD>(size / 4 < 4096 ? size / 4 : 4096);
  DWORD got = 0;
  if (!ReadConsoleW(console, wide, room, &got, nullptr) &&
      GetLastError() != ERROR_OPERATION_ABORTED)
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
  bool utf8 = code_page == CP_UTF8;
  int bytes =
      WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide,
                          static_cast<int>(got), buffer, static_cast<int>(size),
                          utf8 ? nullptr : "?", utf8 ? nullptr : &lost);
  if (bytes <= 0) return last_error();
  result->count = static_cast<std::size_t>(bytes);
  result->lossy = lost != FALSE;
  return error();
}

error read(file f, char* buffer, std::size_t size, read_result* result) {
  *result = read_result();
  DWORD mode;
  if (GetConsoleMode(handle_of(f), &mode)) {
    if (error why = read_console(handle_of(f), buffer, size, result))
      return why;
  } else {
    // Read in binary: the caller takes CR LF as one newline. A pipe whose
    // writer has gone has simply ended.
    DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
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

}  // namespace platform
