// Names on POSIX: opening or creating the file that a name leads to as a
// plain open would, without waiting on a FIFO or taking a terminal.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Opens `name` as a plain open does, waiting where it waits; a wait cut
// short by a signal is taken up again.
static int open_waiting(const char* name, int flags) {
  int descriptor;
  do
    descriptor = ::open(name, flags, 0666);
  while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Opens `name` as a plain open would, without ever waiting for a FIFO's
// other end: O_NONBLOCK keeps a FIFO without a writer (or reader) from
// holding the tool up. O_NOCTTY keeps a terminal device from becoming ours.
// Where the system makes such an open fail at once for another program's
// lease, the wait that a plain open makes is made by trying again.
static int open_without_waiting_on_fifos(const char* name, int flags) {
  flags |= O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int descriptor = ::open(name, flags, 0666);
  if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
  return open_after_lease(name, flags);
}

// Puts a descriptor opened non-blocking back into blocking mode: a regular
// file left non-blocking could give EAGAIN that no poll() would end.
static error make_blocking(int descriptor) {
  int mode = fcntl(descriptor, F_GETFL);
  if (mode < 0 || fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK) != 0)
    return last_error();
  return error();
}

// Opens `name` as open_without_waiting_on_fifos() does, and tells what it
// is.
static error open_and_describe(const char* name, int flags, file* opened,
                               file_status* status) {
  int descriptor = open_without_waiting_on_fifos(name, flags);
  if (descriptor < 0) return last_error();
  if (error why = query_status(descriptor, status)) {
    ::close(descriptor);
    return why;
  }
  *opened = descriptor;
  return error();
}

// An input file is only asked its status and its size, on which
// non-blocking mode has no bearing: it is left as opened, at no cost.
error open_for_reading(const char* name, bool, file* opened,
                       file_status* status) {
  return open_and_describe(name, O_RDONLY, opened, status);
}

finding why_not_measurable(const file_status&) {
  return finding::not_measurable;
}

error create_for_writing(const char* name, file* created, file_status* status,
                         bool* readable) {
  // Opened for writing alone first: opened for reading too, a FIFO would
  // be its own reader, and would let a reader waiting in open() go on to
  // an end of file before the tool has written. A FIFO that nobody reads
  // fails with ENXIO instead of holding the tool up.
  int descriptor = open_without_waiting_on_fifos(name, O_WRONLY | O_CREAT);
  if (descriptor < 0) {
    error why = last_error();
    struct stat info;
    if (why.errno_value == ENXIO && stat(name, &info) == 0 &&
        S_ISFIFO(info.st_mode))
      return found(finding::fifo_without_reader);
    return why;
  }
  error why = query_status(descriptor, status);
  *readable = false;
  // A regular file is opened again for reading and writing, so that what
  // was written can be read back; the second descriptor serves only if it
  // is the same file, and where the file's mode forbids reading, the first
  // one serves alone.
  if (!why && status->kind == file_status::regular) {
    // Opened for reading and writing, a FIFO that takes the name meanwhile
    // does not wait for another end.
    int both = open_waiting(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    file_status reopened;
    if (both < 0) {
      // Denied as the mode forbids reading (EACCES), or as the file takes
      // only appends (EPERM): the first descriptor serves.
      if (errno != EACCES && errno != EPERM) why = last_error();
    } else if (!(why = query_status(both, &reopened)) &&
               compare_files(both, reopened, *status) == sameness::same) {
      ::close(descriptor);
      descriptor = both;
      *readable = true;
    } else {
      // Another program put another file in its place in between.
      ::close(both);
    }
  }
  // The first descriptor, where it serves, is written to.
  if (!why && !*readable) why = make_blocking(descriptor);
  if (why) {
    ::close(descriptor);
    return why;
  }
  *created = descriptor;
  return error();
}

// Only ever cut, never written: left non-blocking, as for an input file.
error open_existing_for_writing(const char* name, file* opened,
                                file_status* status) {
  return open_and_describe(name, O_WRONLY, opened, status);
}

bool leads_nowhere(error why) {
  return why.errno_value == ENOENT || why.errno_value == ENOTDIR;
}

error query_status_by_name(const char* name, file_status* status) {
  struct stat info;
  if (stat(name, &info) != 0) return last_error();
  describe_status(info, status);
  return error();
}

}  // namespace platform
