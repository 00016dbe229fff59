// Calls on open files that Linux has and POSIX does not define.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>

namespace platform {

int set_open_file_lock(int descriptor, struct flock* range) {
  return fcntl(descriptor, F_OFD_SETLK, range);
}

// Linux gives EAGAIN; POSIX lets other systems give EACCES.
bool held_by_another(int error_number) {
  return error_number == EAGAIN;
}

// EAGAIN and EWOULDBLOCK are one number on Linux.
bool would_block(int error_number) {
  return error_number == EAGAIN;
}

}  // namespace platform
