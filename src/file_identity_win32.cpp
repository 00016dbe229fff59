// Who a file is on Windows: its kind, and the ids by which the system
// knows it, so that two handles or names can be told to be one file.
#include "platform_win32.h"

#include <winternl.h>

#include <string.h>

namespace platform {

// Whether `f` is a file on disk, the only kind that has a size: not a
// console, a pipe or NUL.
error describe_kind(file f, file_status* status) {
  *status = file_status();
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle_of(f));
  // Wine: a type it cannot tell comes with an error.
  // WINE_EXCL_BR_START
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return last_error();
  // WINE_EXCL_BR_STOP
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
  // Wine: a file that has an id has one of more than zero.
  // WINE_EXCL_BR_START
  if (low == 0 && high == 0 &&
      GetFileInformationByHandle(handle_of(f), &information)) {
    // WINE_EXCL_BR_STOP
    volume = information.dwVolumeSerialNumber;
    low = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
          information.nFileIndexLow;
  }
  status->identity[volume_word] = volume;
  status->identity[id_low_word] = low;
  status->identity[id_high_word] = high;
  // Wine: a file that has an id has one of more than zero.
  // WINE_EXCL_BR_START
  if (low != 0 || high != 0) status->identity_known |= id_known;
  // WINE_EXCL_BR_STOP
  if (volume != 0) status->identity_known |= volume_known;
}

// The 64-bit index by which NTFS and ReFS know a file, without its volume:
// one call that Wine answers from the file itself, where the id with its
// volume (FileIdInfo) costs it a look at the volume. Win32 has no call for
// it, so ntdll's, which every process has loaded, is looked up.
void index_file(HANDLE handle, file_status* status) {
  using query_function =
      LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
  constexpr int file_internal_information = 6;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine: every process has ntdll loaded.
  // WINE_EXCL_BR_START
  FARPROC found =
      ntdll ? GetProcAddress(ntdll, "NtQueryInformationFile") : nullptr;
  // WINE_EXCL_BR_STOP
  if (!found) return;
  auto query =
      reinterpret_cast<query_function>(reinterpret_cast<void (*)()>(found));
  IO_STATUS_BLOCK io;
  LARGE_INTEGER index;
  // Wine answers the query for every file on disk, with an index.
  // WINE_EXCL_START
  if (query(handle, &io, &index, sizeof index, file_internal_information) < 0 ||
      index.QuadPart == 0)
    return;
  // WINE_EXCL_STOP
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
    // Two files of one index on two volumes, which no test of Wine's one
    // file system has.
    // WINE_EXCL_START
    if (a_full.identity[id_low_word] != b_status.identity[id_low_word] ||
        a_full.identity[id_high_word] != b_status.identity[id_high_word])
      return sameness::different;
    // WINE_EXCL_STOP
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

error query_status(file f, file_status* status) {
  if (error why = describe_kind(f, status)) return why;
  if (status->kind == file_status::regular) {
    identify(f, status);
    index_file(handle_of(f), status);
  }
  return error();
}

}  // namespace platform
