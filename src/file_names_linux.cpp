// Names on Linux: waiting out another program's lease on a file, which
// makes a non-blocking open fail at once.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace platform {

// How long the kernel lets a lease's holder take before it breaks the
// lease itself: Linux's lease-break-time, 45 s unless set otherwise. At 0
// or less the kernel never breaks a lease: its holder alone ends it.
static long lease_break_seconds() {
  long seconds = 45;
  int setting = ::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC);
  // 45 s stands where the setting cannot be read (no /proc in a chroot).
  if (setting < 0) return seconds;
  char text[24];
  ssize_t got = ::read(setting, text, sizeof text - 1);
  if (got > 0) {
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
  // Without a clock, the wait is not timed: it lasts as long as the lease.
  if (failed != 0) return 0;
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Another program's lease makes a non-blocking open fail at once, where a
// plain open waits until the lease is given up or broken. That wait is
// made here by trying again, each open non-blocking: a blocking open of the
// name would wait for ever on a FIFO that the lease's holder may put in the
// file's place meanwhile. Past the time in which the kernel breaks any
// lease, EWOULDBLOCK is no lease's (a FUSE server's, say) and is given as
// it came; where the kernel breaks none, the wait lasts as long as the
// lease, as a plain open's does, and an interrupt ends it as it ends any
// other.
int open_after_lease(const char* name, int flags) {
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
    // A pause cut short by a signal is taken up again.
    while (nanosleep(&pause, &pause) != 0)
      if (errno != EINTR) return -1;
    int descriptor = ::open(name, flags, 0666);
    if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
    if (pause_ns < 64 * 1000 * 1000) pause_ns *= 2;
  }
  return -1;  // EWOULDBLOCK, as the last open gave it
}

}  // namespace platform
