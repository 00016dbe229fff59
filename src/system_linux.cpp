// Calls on open files that Linux has and POSIX does not define.
#include "platform_posix.h"

#include <fcntl.h>

namespace platform {

int set_open_file_lock(int descriptor, struct flock* range) {
  return fcntl(descriptor, F_OFD_SETLK, range);
}

}  // namespace platform
