// What the POSIX files of the platform layer share with each other, and
// nothing else includes: system_posix.cpp, file_names_posix.cpp,
// file_identity_posix.cpp and console_posix.cpp.
#ifndef QUILVEX_PLATFORM_POSIX_H_
#define QUILVEX_PLATFORM_POSIX_H_

#include <sys/stat.h>

#include "platform.h"

namespace platform {

// errno, as the last call left it.
error last_error();

// Fills `status` from what stat() or fstat() gave.
void describe_status(const struct stat& info, file_status* status);

// A stream that a program run before has left in non-blocking mode is
// waited on until it is ready for `events` (poll's); anything else that
// gave EAGAIN fails with it.
error wait_if_non_blocking(int descriptor, short events);

}  // namespace platform

#endif  // QUILVEX_PLATFORM_POSIX_H_
