// Names on POSIX: opening or creating the file that a name leads to as a
// plain open would, without waiting on a FIFO or taking a terminal.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

// Opens `name` as a plain open does, waiting where it waits; a wait cut
// short by a signal is taken up again.
static int open_waiting(const char* name, int flags) {
  int descriptor;
  do
    descriptor = ::open(name, flags, 0666);
  // No call is interrupted: the tool installs no signal handler.
  while (descriptor < 0 && errno == EINTR);  // GCOVR_EXCL_BR_LINE
  return descriptor;
}

// How long the kernel lets a lease's holder take before it breaks the
// lease itself: Linux's lease-break-time, 45 s unless set otherwise. At 0
// or less the kernel never breaks a lease: its holder alone ends it.
static long lease_break_seconds() {
  long seconds = 45;
  int setting = ::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC);
  // Every Linux has the setting; 45 s stands where it is missing.
  if (setting < 0) return seconds;  // GCOVR_EXCL_BR_LINE
  char text[24];
  ssize_t got = ::read(setting, text, sizeof text - 1);
  // Every Linux has the setting; 45 s stands where it is missing.
  if (got > 0) {  // GCOVR_EXCL_BR_LINE
    text[got] = '\0';
    seconds = strtol(text, nullptr, 10);
  }
  ::close(setting);
  return seconds;
}

// The time on the monotonic clock, in nanoseconds.
static long long monotonic_ns() {
  struct timespec now;
  int failed = clock_gettime(CLOCK_MONOTONIC, &now);
  // Every Linux has the monotonic clock, and `now` is valid.
  if (failed != 0) return 0;  // GCOVR_EXCL_BR_LINE
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Opens `name` as a plain open would, without ever waiting for a FIFO's
// other end: O_NONBLOCK keeps a FIFO without a writer (or reader) from
// holding the tool up. Another program's lease makes such an open fail at
// once, where a plain open waits until the lease is given up or broken.
// That wait is made here by trying again, each open non-blocking: a
// blocking open of the name would wait for ever on a FIFO that the lease's
// holder may put in the file's place meanwhile. Past the time in which the
// kernel breaks any lease, EWOULDBLOCK is no lease's (a FUSE server's, say)
// and is given as it came; where the kernel breaks none, the wait lasts as
// long as the lease, as a plain open's does, and an interrupt ends it as it
// ends any other. O_NOCTTY keeps a terminal device from becoming ours.
static int open_without_waiting_on_fifos(const char* name, int flags) {
  flags |= O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int descriptor = ::open(name, flags, 0666);
  if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
  const long break_seconds = lease_break_seconds();
  const bool kernel_breaks_leases = break_seconds > 0;
  const long long longest_ns = (break_seconds + 1) * 1000000000LL;
  // The pauses grow to 64 ms: the tool goes on within that of the lease's
  // end, and does not spin meanwhile. The wait is timed on the clock, so
  // that a pause that lasts longer than asked does not lengthen it.
  const long long started_ns = monotonic_ns();
  long long pause_ns = 1000 * 1000;
  while (!kernel_breaks_leases || monotonic_ns() - started_ns <= longest_ns) {
    struct timespec pause = {0, static_cast<long>(pause_ns)};
    // No call is interrupted, and the pause is always valid.
    while (nanosleep(&pause, &pause) != 0)  // GCOVR_EXCL_BR_LINE
      // No call is interrupted, and the pause is always valid.
      if (errno != EINTR) return -1;  // GCOVR_EXCL_BR_LINE
    descriptor = ::open(name, flags, 0666);
    if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
    if (pause_ns < 64 * 1000 * 1000) pause_ns *= 2;
  }
  return -1;  // EWOULDBLOCK, as the last open gave it
}

// Puts a descriptor opened non-blocking back into blocking mode: a regular
// file left non-blocking could give EAGAIN that no poll() would end.
static error make_blocking(int descriptor) {
  int mode = fcntl(descriptor, F_GETFL);
  // F_GETFL and F_SETFL cannot fail on a descriptor that is open.
  if (mode < 0 ||  // GCOVR_EXCL_BR_LINE
      fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK) != 0)
    return last_error();  // GCOVR_EXCL_LINE
  return error();
}

// Opens `name` as open_without_waiting_on_fifos() does, and tells what it
// is.
static error open_and_describe(const char* name, int flags, file* opened,
                               file_status* status) {
  int descriptor = open_without_waiting_on_fifos(name, flags);
  if (descriptor < 0) return last_error();
  // fstat() of a descriptor just opened cannot fail: with 64-bit offsets
  // no size overflows its fields.
  // GCOVR_EXCL_START
  if (error why = query_status(descriptor, status)) {
    ::close(descriptor);
    return why;
  }
  // GCOVR_EXCL_STOP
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
  // fstat() of a descriptor just opened cannot fail.
  if (!why && status->kind == file_status::regular) {  // GCOVR_EXCL_BR_LINE
    // Opened for reading and writing, a FIFO that takes the name meanwhile
    // does not wait for another end.
    int both = open_waiting(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    file_status reopened;
    if (both < 0) {
      // A second open of the file just opened fails only as the mode
      // forbids reading, unless another program has put something else
      // there in between: a race that no test can time.
      if (errno != EACCES && errno != EPERM)  // GCOVR_EXCL_BR_LINE
        why = last_error();                   // GCOVR_EXCL_LINE
      // fstat() of a descriptor just opened cannot fail.
    } else if (!(why = query_status(both, &reopened)) &&  // GCOVR_EXCL_BR_LINE
               compare_files(both, reopened, *status) == sameness::same) {
      ::close(descriptor);
      descriptor = both;
      *readable = true;
    } else {
      // Another file in its place: the race above.
      ::close(both);  // GCOVR_EXCL_LINE
    }
  }
  // The first descriptor, where it serves, is written to.
  // fstat() of a descriptor just opened cannot fail.
  // GCOVR_EXCL_BR_START
  if (!why && !*readable) why = make_blocking(descriptor);
  // GCOVR_EXCL_BR_STOP
  // Only fstat() of a descriptor just opened, or the race above, could
  // fail here.
  // GCOVR_EXCL_START
  if (why) {
    ::close(descriptor);
    return why;
  }
  // GCOVR_EXCL_STOP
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
