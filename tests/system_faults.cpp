// Faults that some file systems give and this machine's do not, for the
// tool's end-to-end tests: loaded with LD_PRELOAD, it makes one system call
// fail as QUILVEX_FAULT says: one fault of those below, or several joined
// by commas.
//
//   no-locks     flock() and record locks fail with ENOLCK, as on NFS
//                without its lock manager
//   no-locks-eopnotsupp, no-locks-enosys, no-locks-einval
//                the same with the other errors that file systems without
//                locks give
//   no-record-locks
//                record locks fail with EINVAL and flock() works, as on a
//                file system with flock() alone
//   flock-by-record-locks
//                flock() is made of a record lock on the whole file, as
//                on NFS and SMB, so that it conflicts with the process's
//                own open file description locks
//   read-eagain  a read of standard input fails with EAGAIN, though the
//                descriptor is in blocking mode
//   seek-espipe  moving standard input's offset fails with ESPIPE
//   seek-einval  the same with EINVAL
//   poll-enomem  standard input is put in non-blocking mode and gives
//                EAGAIN, and waiting on it fails with ENOMEM
//   read-eagain-non-blocking
//                the same, with standard input put in non-blocking mode
//                first, as a network file system may leave a regular file
//   write-eagain writing out.xnq fails with EAGAIN, with the descriptor put
//                in non-blocking mode first
//   non-blocking-eagain
//                a read or write of a regular file in non-blocking mode
//                fails with EAGAIN, as on a FUSE file system that passes
//                the mode on to a server that is not ready
//   close-eio    closing out.xnq once written fails with EIO, as on NFS
//                when the server could not store what was written; the
//                descriptor is released all the same, as on Linux
//   close-eio-replaced
//                the same, and by then another program has put the file
//                "other" in out.xnq's place
//   close-eio-removed
//                the same, and by then another program has removed out.xnq
//   stat-eio     asking for the status of the file named out.xnq fails
//                with EIO
//   seek-eio     giving standard input back fails with EIO
//   close-input-eio
//                closing a.bin, once measured, fails with EIO
//   close-output-eio
//                closing standard output fails with EIO, as on NFS
//   read-back-eio
//                reading out.xnq back fails with EIO
//   open-rdwr-eacces
//                opening out.xnq for reading and writing is denied, as
//                where its mode lets the tool write it but not read it
//   short-writes every write of more than one byte writes all but its last
//                byte, as a write cut short by a signal does
//   open-ewouldblock
//                opening a.bin fails with EWOULDBLOCK however often it is
//                tried, as a FUSE server may make it, and the kernel breaks
//                leases within 10 s (a lease-break-time of 10)
//   open-ewouldblock-1s
//                the same, where the kernel breaks leases within a second
//                (a lease-break-time of 1)
//   open-lease-each
//                every other open of a.bin fails with EWOULDBLOCK, as when
//                each file named is leased anew, and the kernel breaks
//                leases within a second
//   open-lease-unbroken
//                opening a.bin fails with EWOULDBLOCK the first 40 times,
//                some 2 s of the tool's pauses, as while another program
//                holds a lease on it, and the kernel never breaks leases
//                (a lease-break-time of 0)
//   lease-setting-missing, lease-setting-empty
//                with one of the lease faults, the kernel's lease-break-time
//                cannot be opened (no /proc), or reads as nothing
//   interrupted  every other call that may wait is cut short by a signal
//                (EINTR), the first included: open() without O_NONBLOCK,
//                read() of standard input, write(), pread(), poll(),
//                nanosleep(), record locks and flock(); and standard
//                input is first put in non-blocking mode and found not
//                ready, so that it is waited on
//   open-rdwr-replaced
//                as out.xnq is opened for reading and writing, another
//                program has just put the file "other" in its place
//   block-device the status of disk.img is that of a block device over it,
//                as a loop device's would be: no size of its own
//   append-after-truncate
//                as out.xnq, once written, is cut to its length, another
//                program adds a byte to it
//   CALL-ERROR@FILE#N
//                the Nth call of CALL on FILE fails with ERROR (fault_plan.h):
//                CALL is open, fstat, getfd, getfl and setfl (fcntl's
//                F_GETFD, F_GETFL and F_SETFL), setlk (a record lock) or
//                flock
//   null-elsewhere
//                /dev/null opens on a descriptor above the lowest free one,
//                as where a preloaded library opened its own file first
//   clock-einval, nanosleep-einval
//                the monotonic clock, or a pause, fails with EINVAL
//   clock-fast   each reading of the clock is a second further on than
//                the time since the one before it, so that a wait of a
//                minute passes in some sixty readings
// The library defines read(), pread() and poll() itself, where a
// packager's _FORTIFY_SOURCE would have glibc's headers define inline
// wrappers of them, which clang will not see redefined.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "fault_plan.h"

namespace {

// Whether the descriptor is open on a file named out.xnq.
bool is_layout(int descriptor) {
  return is_named(descriptor, "out.xnq");
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int real_fcntl(int descriptor, int command, void* argument) {
  static auto real = next_definition<int (*)(int, int, ...)>("fcntl64");
  return real(descriptor, command, argument);
}

// The C library's own, under the name it gives 64-bit offsets where they
// are wider than the native ones.
int real_fstat(int descriptor, struct stat* status) {
  static auto real = next_definition<int (*)(int, struct stat*)>(
      sizeof(off_t) > sizeof(long) ? "fstat64" : "fstat");
  return real(descriptor, status);
}

ssize_t real_write(int descriptor, const void* buffer, size_t size) {
  static auto real =
      next_definition<ssize_t (*)(int, const void*, size_t)>("write");
  return real(descriptor, buffer, size);
}

// Fails the call with `error`.
int failing(int error) {
  errno = error;
  return -1;
}

// Puts `descriptor` in non-blocking mode, then fails with EAGAIN.
int eagain_non_blocking(int descriptor) {
  int mode = real_fcntl(descriptor, F_GETFL, nullptr);
  if (mode >= 0)
    real_fcntl(descriptor, F_SETFL,
               reinterpret_cast<void*>(static_cast<long>(mode | O_NONBLOCK)));
  return failing(EAGAIN);
}

// Whether the descriptor is a regular file in non-blocking mode.
bool regular_non_blocking(int descriptor) {
  struct stat info;
  int mode = real_fcntl(descriptor, F_GETFL, nullptr);
  return mode >= 0 && (mode & O_NONBLOCK) &&
         real_fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// The descriptor on out.xnq that was last written, or -1.
int written_layout = -1;

// The error that a file system without locks gives, or 0.
int no_locks_error() {
  if (fault_is("no-locks")) return ENOLCK;
  if (fault_is("no-locks-eopnotsupp")) return EOPNOTSUPP;
  if (fault_is("no-locks-enosys")) return ENOSYS;
  if (fault_is("no-locks-einval")) return EINVAL;
  return 0;
}

}  // namespace

extern "C" int fcntl64(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  bool locks = command == F_SETLK || command == F_SETLKW ||
               command == F_OFD_SETLK || command == F_OFD_SETLKW;
  int error = fault_is("no-record-locks") ? EINVAL : no_locks_error();
  if (error && locks) return failing(error);
  static int getfd_calls = 0, getfl_calls = 0, setfl_calls = 0, setlk_calls = 0,
             setlk_interrupted = 0;
  error = 0;
  if (command == F_GETFD)
    error = planned_error("getfd", descriptor, nullptr, &getfd_calls);
  if (command == F_GETFL)
    error = planned_error("getfl", descriptor, nullptr, &getfl_calls);
  if (command == F_SETFL)
    error = planned_error("setfl", descriptor, nullptr, &setfl_calls);
  if (locks) {
    if (interrupted(&setlk_interrupted)) return failing(EINTR);
    error = planned_error("setlk", descriptor, nullptr, &setlk_calls);
  }
  if (error) return failing(error);
  return real_fcntl(descriptor, command, argument);
}

extern "C" int flock(int descriptor, int operation) {
  if (int error = no_locks_error()) return failing(error);
  static int calls = 0, interruptions = 0;
  if (interrupted(&interruptions)) return failing(EINTR);
  if (int error = planned_error("flock", descriptor, nullptr, &calls))
    return failing(error);
  if (fault_is("flock-by-record-locks")) {
    struct flock whole_file = {};
    whole_file.l_type = (operation & LOCK_EX)   ? F_WRLCK
                        : (operation & LOCK_SH) ? F_RDLCK
                                                : F_UNLCK;
    whole_file.l_whence = SEEK_SET;
    int command = operation & LOCK_NB ? F_SETLK : F_SETLKW;
    if (real_fcntl(descriptor, command, &whole_file) == 0) return 0;
    if (errno == EACCES || errno == EAGAIN) errno = EWOULDBLOCK;
    return -1;
  }
  static auto real = next_definition<int (*)(int, int)>("flock");
  return real(descriptor, operation);
}

extern "C" ssize_t read(int descriptor, void* buffer, size_t size) {
  if (descriptor == 0 && fault_is("read-eagain")) return failing(EAGAIN);
  static int interruptions = 0;
  if (descriptor == 0 && fault_is("interrupted")) {
    // Not ready first, then cut short, then read.
    if (interruptions == 0) {
      ++interruptions;
      return eagain_non_blocking(descriptor);
    }
    if (interrupted(&interruptions)) return failing(EINTR);
  }
  if (descriptor == 0 &&
      (fault_is("read-eagain-non-blocking") || fault_is("poll-enomem")))
    return eagain_non_blocking(descriptor);
  if (fault_is("non-blocking-eagain") && regular_non_blocking(descriptor)) {
    errno = EAGAIN;
    return -1;
  }
  static auto real = next_definition<ssize_t (*)(int, void*, size_t)>("read");
  return real(descriptor, buffer, size);
}

extern "C" off_t lseek(int descriptor, off_t offset, int whence) {
  if (descriptor == 0 && (fault_is("seek-espipe") || fault_is("seek-einval") ||
                          fault_is("seek-eio"))) {
    errno = fault_is("seek-espipe")   ? ESPIPE
            : fault_is("seek-einval") ? EINVAL
                                      : EIO;
    return -1;
  }
  static auto real = next_definition<off_t (*)(int, off_t, int)>("lseek");
  return real(descriptor, offset, whence);
}

// Reading out.xnq back fails with EIO. Built with the tool's own flags,
// this pread is the one the tool calls, whatever name the C library gives
// it for 64-bit offsets; the one it stands for is pread64.
extern "C" ssize_t pread(int descriptor, void* buffer, size_t size,
                         off_t offset) {
  if (fault_is("read-back-eio") && is_layout(descriptor)) return failing(EIO);
  static int interruptions = 0;
  if (interrupted(&interruptions)) return failing(EINTR);
  static auto real =
      next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  return real(descriptor, buffer, size, offset);
}

extern "C" int poll(struct pollfd* descriptors, nfds_t count, int timeout) {
  if (fault_is("poll-enomem")) return failing(ENOMEM);
  static int interruptions = 0;
  if (interrupted(&interruptions)) return failing(EINTR);
  static auto real =
      next_definition<int (*)(struct pollfd*, nfds_t, int)>("poll");
  return real(descriptors, count, timeout);
}

extern "C" ssize_t write(int descriptor, const void* buffer, size_t size) {
  if (fault_is("short-writes") && size > 1) --size;
  if (is_layout(descriptor)) {
    written_layout = descriptor;
    if (fault_is("write-eagain")) return eagain_non_blocking(descriptor);
  }
  if (fault_is("non-blocking-eagain") && regular_non_blocking(descriptor))
    return failing(EAGAIN);
  static int interruptions = 0;
  if (interrupted(&interruptions)) return failing(EINTR);
  return real_write(descriptor, buffer, size);
}

extern "C" int fstat(int descriptor, struct stat* status) {
  static int calls = 0;
  if (int error = planned_error("fstat", descriptor, nullptr, &calls))
    return failing(error);
  int result = real_fstat(descriptor, status);
  if (result == 0 && fault_is("block-device") &&
      is_named(descriptor, "disk.img")) {
    status->st_mode = (status->st_mode & ~S_IFMT) | S_IFBLK;
    status->st_size = 0;
  }
  return result;
}

extern "C" int ftruncate(int descriptor, off_t length) {
  static auto real = next_definition<int (*)(int, off_t)>(
      sizeof(off_t) > sizeof(long) ? "ftruncate64" : "ftruncate");
  int result = real(descriptor, length);
  static bool appended = false;
  if (result == 0 && fault_is("append-after-truncate") && !appended &&
      length > 0 && is_layout(descriptor)) {
    appended = true;
    static auto pwrite_real =
        next_definition<ssize_t (*)(int, const void*, size_t, off_t)>(
            "pwrite64");
    pwrite_real(descriptor, "x", 1, length);
  }
  return result;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  if (fault_is("clock-einval")) return failing(EINVAL);
  static auto real =
      next_definition<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  int result = real(clock, now);
  static time_t seconds_gained = 0;
  if (result == 0 && fault_is("clock-fast")) now->tv_sec += seconds_gained++;
  return result;
}

extern "C" int nanosleep(const struct timespec* pause,
                         struct timespec* remaining) {
  static int interruptions = 0;
  if (fault_is("nanosleep-einval")) return failing(EINVAL);
  if (interrupted(&interruptions)) {
    if (remaining) *remaining = *pause;
    return failing(EINTR);
  }
  static auto real =
      next_definition<int (*)(const struct timespec*, struct timespec*)>(
          "nanosleep");
  return real(pause, remaining);
}

extern "C" int close(int descriptor) {
  bool replaced = fault_is("close-eio-replaced");
  bool removed = fault_is("close-eio-removed");
  bool fails = ((replaced || removed || fault_is("close-eio")) &&
                descriptor == written_layout && is_layout(descriptor)) ||
               (fault_is("close-input-eio") && is_named(descriptor, "a.bin")) ||
               (fault_is("close-output-eio") && descriptor == 1);
  static auto real = next_definition<int (*)(int)>("close");
  int closed = real(descriptor);
  if (!fails || closed != 0) return closed;
  if (replaced && rename("other", "out.xnq") != 0) return closed;
  if (removed && unlink("out.xnq") != 0) return closed;
  errno = EIO;
  return -1;
}

// Built with the tool's own flags, this stat is the one the tool calls:
// with 64-bit offsets, the C library may give it stat64's name.
extern "C" int stat(const char* name, struct stat* status) {
  if (fault_is("stat-eio") && strcmp(name, "out.xnq") == 0) return failing(EIO);
  // The C library's own, under the same name: stat64 where 64-bit offsets
  // are wider than the native ones.
  static auto real = next_definition<int (*)(const char*, struct stat*)>(
      sizeof(off_t) > sizeof(long) ? "stat64" : "stat");
  return real(name, status);
}

// The tool opens names through open64 (64-bit offsets rename open), and,
// where the compiler checks a call without a mode, __open64_2.
namespace {

// A file that holds `text`, as a file of /proc would, in one descriptor.
int reading_of(const char* text) {
  int file = memfd_create("setting", MFD_CLOEXEC);
  if (file < 0) return -1;
  size_t length = strlen(text);
  if (real_write(file, text, length) != static_cast<ssize_t>(length) ||
      lseek(file, 0, SEEK_SET) != 0) {
    close(file);
    return -1;
  }
  return file;
}

int open_with_fault(const char* name, int flags, mode_t mode) {
  bool setting = strcmp(name, "/proc/sys/fs/lease-break-time") == 0;
  if (setting && fault_is("lease-setting-missing")) return failing(ENOENT);
  if (setting && fault_is("lease-setting-empty")) return reading_of("");
  bool both_ways =
      strcmp(name, "out.xnq") == 0 && (flags & O_ACCMODE) == O_RDWR;
  if (both_ways && fault_is("open-rdwr-eacces")) return failing(EACCES);
  if (both_ways && fault_is("open-rdwr-replaced")) rename("other", "out.xnq");
  static int calls = 0, interruptions = 0;
  if (int error = planned_error("open", -1, name, &calls))
    return failing(error);
  if (fault_is("null-elsewhere") && strcmp(name, "/dev/null") == 0) {
    static auto real =
        next_definition<int (*)(const char*, int, ...)>("open64");
    int lowest = real(name, flags, mode);
    if (lowest < 0) return lowest;
    int above = real_fcntl(lowest, F_DUPFD, reinterpret_cast<void*>(10L));
    static auto real_close = next_definition<int (*)(int)>("close");
    real_close(lowest);
    return above;
  }
  if (!(flags & O_NONBLOCK) && name[0] != '/' && interrupted(&interruptions))
    return failing(EINTR);
  bool leased = fault_is("open-lease-unbroken");
  bool each = fault_is("open-lease-each");
  bool briefly = fault_is("open-ewouldblock-1s");
  if (fault_is("open-ewouldblock") || briefly || leased || each) {
    static int opens = 0;
    bool refused = leased ? opens < 40 : each ? opens % 2 == 0 : true;
    if (strcmp(name, "a.bin") == 0 && (++opens, refused))
      return failing(EWOULDBLOCK);
    if (setting)
      return reading_of(leased ? "0\n" : each || briefly ? "1\n" : "10\n");
  }
  static auto real = next_definition<int (*)(const char*, int, ...)>("open64");
  return real(name, flags, mode);
}

}  // namespace

extern "C" int open64(const char* name, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return open_with_fault(name, flags, mode);
}

extern "C" int __open64_2(const char* name, int flags) {
  return open_with_fault(name, flags, 0);
}
