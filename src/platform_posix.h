// What the POSIX files of the platform layer share with each other, and
// nothing else includes: system_posix.cpp, file_names_posix.cpp,
// file_identity_posix.cpp and console_posix.cpp, and the Linux files that
// give what POSIX does not define (system_linux.cpp, file_names_linux.cpp,
// console_linux.cpp).
#ifndef QUILVEX_PLATFORM_POSIX_H_
#define QUILVEX_PLATFORM_POSIX_H_

#include <fcntl.h>
#include <sys/stat.h>

#include "platform.h"

namespace platform {

// errno, as the last call left it.
error last_error();

// Fills `status` from what stat() or fstat() gave.
void describe_status(const struct stat& info, file_status* status);

// Opens `name` with `flags`, which hold O_NONBLOCK, after a first such open
// failed with EWOULDBLOCK: on Linux, for another program's lease, which is
// waited out. Gives the descriptor, or -1 with errno set.
int open_after_lease(const char* name, int flags);

// Sets or clears a record lock held by the open file itself, not by the
// process, as fcntl() does: Linux's F_OFD_SETLK. Gives fcntl()'s result.
int set_open_file_lock(int descriptor, struct flock* range);

// Whether set_open_file_lock() failed with `error_number` as another
// holder's lock makes it fail.
bool held_by_another(int error_number);

// Whether a call failed with `error_number` as a non-blocking descriptor
// that is not ready makes it fail: EAGAIN, or EWOULDBLOCK.
bool would_block(int error_number);

// A stream that a program run before has left in non-blocking mode is
// waited on until it is ready for `events` (poll's); anything else that
// gave EAGAIN fails with it.
error wait_if_non_blocking(int descriptor, short events);

}  // namespace platform

#endif  // QUILVEX_PLATFORM_POSIX_H_
