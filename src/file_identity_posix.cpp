// Who a file is on POSIX: its kind, and the device and inode by which the
// system knows it, so that two descriptors or names can be told to be one
// file.
#include "platform_posix.h"

#include <sys/stat.h>

namespace platform {

void describe_status(const struct stat& info, file_status* status) {
  if (S_ISREG(info.st_mode))
    status->kind = file_status::regular;
  else if (S_ISBLK(info.st_mode))
    status->kind = file_status::block_device;
  else if (S_ISCHR(info.st_mode))
    status->kind = file_status::character_device;
  else if (S_ISDIR(info.st_mode))
    status->kind = file_status::directory;
  else
    status->kind = file_status::other;
  status->identity[0] = static_cast<std::uint64_t>(info.st_dev);
  status->identity[1] = static_cast<std::uint64_t>(info.st_ino);
  status->identity_known = 1;
}

// Every file that fstat() has seen is known by its device and inode.
sameness compare_files(file, const file_status& a, const file_status& b) {
  // POSIX always knows a file's device and inode.
  if (a.identity_known && b.identity_known)  // GCOVR_EXCL_BR_LINE
    return a.identity[0] == b.identity[0] && a.identity[1] == b.identity[1]
               ? sameness::same
               : sameness::different;
  return a.kind == file_status::regular && b.kind == file_status::regular
             ? sameness::cannot_tell
             : sameness::different;
}

error query_status(file f, file_status* status) {
  struct stat info;
  // Fails where a network file system cannot reach its server (EIO).
  if (fstat(static_cast<int>(f), &info) != 0) return last_error();
  describe_status(info, status);
  return error();
}

}  // namespace platform
