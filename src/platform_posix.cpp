#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

static error last_error() {
  return from_errno(errno);
}

const char* describe(error why, char* text, std::size_t size) {
  // strerror_r comes in two flavours; strerror is safe on one thread.
  const char* description =
      why.explanation ? why.explanation : strerror(why.errno_value);
  if (size > 0) {
    std::size_t length = strlen(description);
    if (length >= size) length = size - 1;
    memcpy(text, description, length);
    text[length] = '\0';
  }
  return text;
}

file standard_stream(int number) {
  return number;
}

const char console_line_ending[] = "\n";

unsigned console_code_page() {
  return 65001;
}

// POSIX consoles have no code pages: UTF-8 is read without them.
bool begins_double_byte(unsigned, unsigned char) {
  return false;
}

bool decode_character(unsigned, const char*, std::size_t, std::uint32_t*) {
  return false;
}

const char null_device[] = "/dev/null";

error reserve_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as those below it are open.
    int wrong_way = descriptor == standard_input ? O_WRONLY : O_RDONLY;
    int filler = ::open(null_device, wrong_way | O_NOCTTY);
    if (filler < 0) return last_error();
    if (filler != descriptor) {
      ::close(filler);
      return from_errno(EBADF);
    }
  }
  return error();
}

static void describe_status(const struct stat& info, file_status* status) {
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
  if (a.identity_known && b.identity_known)
    return a.identity[0] == b.identity[0] && a.identity[1] == b.identity[1]
               ? sameness::same
               : sameness::different;
  return a.kind == file_status::regular && b.kind == file_status::regular
             ? sameness::cannot_tell
             : sameness::different;
}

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
// holding the tool up. Another program's lease makes such an open fail at
// once, where a plain open waits until the lease is given up; only a
// regular file has a lease, so that open is made again, waiting. O_NOCTTY
// keeps a terminal device from becoming ours.
static int open_without_waiting_on_fifos(const char* name, int flags) {
  flags |= O_NOCTTY | O_CLOEXEC;
  int descriptor = ::open(name, flags | O_NONBLOCK, 0666);
  if (descriptor < 0 && errno == EWOULDBLOCK)
    descriptor = open_waiting(name, flags);
  return descriptor;
}

// Puts a descriptor opened non-blocking back into blocking mode: a regular
// file left non-blocking could give EAGAIN that no poll() would end.
static error make_blocking(int descriptor) {
  int mode = fcntl(descriptor, F_GETFL);
  if (mode < 0 || fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK) != 0)
    return last_error();
  return error();
}

// An input file is only asked its status and its size, on which
// non-blocking mode has no bearing: it is left as opened, at no cost.
error open_for_reading(const char* name, bool, file* opened,
                       file_status* status) {
  int descriptor = open_without_waiting_on_fifos(name, O_RDONLY);
  if (descriptor < 0) return last_error();
  if (error why = query_status(descriptor, status)) {
    ::close(descriptor);
    return why;
  }
  *opened = descriptor;
  return error();
}

const char* why_not_measurable(const file_status&) {
  return "not a regular file or block device";
}

error query_status(file f, file_status* status) {
  struct stat info;
  if (fstat(static_cast<int>(f), &info) != 0) return last_error();
  describe_status(info, status);
  return error();
}

error seek_to_end(file f, std::uint64_t* position) {
  off_t end = lseek(static_cast<int>(f), 0, SEEK_END);
  if (end < 0) return last_error();
  *position = static_cast<std::uint64_t>(end);
  return error();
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
      return refusal("it is a FIFO that nobody reads");
    return why;
  }
  error why = query_status(descriptor, status);
  *readable = false;
  // A regular file is opened again for reading and writing, so that what
  // was written can be read back; the second descriptor serves only if it
  // is the same file, and where the file's mode forbids reading, the first
  // one serves alone.
  if (!why && status->kind == file_status::regular) {
    int both = open_waiting(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    file_status reopened;
    if (both < 0) {
      if (errno != EACCES && errno != EPERM) why = last_error();
    } else if (!(why = query_status(both, &reopened)) &&
               compare_files(both, reopened, *status) == sameness::same) {
      ::close(descriptor);
      descriptor = both;
      *readable = true;
    } else {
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

error query_status_by_name(const char* name, file_status* status) {
  struct stat info;
  if (stat(name, &info) != 0) return last_error();
  describe_status(info, status);
  return error();
}

// A stream that a program run before has left in non-blocking mode is
// waited on, not failed: poll() until it is ready for `events`. Only a
// pipe, socket, terminal or other character device can be waited on:
// poll() says at once that a regular file is ready, so EAGAIN from one,
// as a network or FUSE file system may give, is reported as it comes, as
// is EAGAIN from a stream in blocking mode.
static error wait_if_non_blocking(int descriptor, short events) {
  int mode = fcntl(descriptor, F_GETFL);
  if (mode < 0) return last_error();
  struct stat info;
  if (fstat(descriptor, &info) != 0) return last_error();
  if (!(mode & O_NONBLOCK) || S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) ||
      S_ISDIR(info.st_mode))
    return from_errno(EAGAIN);
  struct pollfd ready = {descriptor, events, 0};
  while (poll(&ready, 1, -1) < 0)
    if (errno != EINTR) return last_error();
  return error();
}

error write_all(file f, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(static_cast<int>(f), bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (error why = wait_if_non_blocking(static_cast<int>(f), POLLOUT))
          return why;
        continue;
      }
      return last_error();
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return error();
}

// Whether `error_number` says that the file system has no such locks
// (NFS without its lock manager, some FUSE systems).
static bool no_locks_here(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP ||
         error_number == ENOSYS || error_number == EINVAL;
}

error lock_for_writing(file f) {
  int descriptor = static_cast<int>(f);
  // Other programs lock a file in two ways that do not see each other on
  // Linux: flock(), and POSIX record locks (fcntl, lockf). An open file
  // description lock on the whole file conflicts with the second kind.
  struct flock whole_file = {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  while (fcntl(descriptor, F_OFD_SETLK, &whole_file) != 0) {
    if (errno == EAGAIN || errno == EACCES)
      return refusal("it is locked by another program");
    if (no_locks_here(errno)) break;
    if (errno != EINTR) return last_error();
  }
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // Where flock() is made of record locks (NFS, SMB), the tool's own
      // record lock is in its way, and a flock() alone covers both kinds.
      // Without a record lock, giving it up fails or changes nothing.
      whole_file.l_type = F_UNLCK;
      if (fcntl(descriptor, F_OFD_SETLK, &whole_file) != 0 ||
          flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return refusal("it is locked by another program");
      return error();
    }
    if (no_locks_here(errno)) return error();
    if (errno != EINTR) return last_error();
  }
  return error();
}

error truncate_to(file f, std::uint64_t size) {
  if (ftruncate(static_cast<int>(f), static_cast<off_t>(size)) != 0)
    return last_error();
  return error();
}

error close(file f) {
  if (::close(static_cast<int>(f)) != 0) return last_error();
  return error();
}

error read_at(file f, std::uint64_t offset, char* buffer, std::size_t size,
              std::size_t* count) {
  for (;;) {
    ssize_t got =
        pread(static_cast<int>(f), buffer, size, static_cast<off_t>(offset));
    if (got >= 0) {
      *count = static_cast<std::size_t>(got);
      return error();
    }
    if (errno != EINTR) return last_error();
  }
}

error read(file f, char* buffer, std::size_t size, read_result* result) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(f), buffer, size);
    if (got >= 0) {
      result->count = static_cast<std::size_t>(got);
      result->ends_input = got == 0;
      result->lossy = false;
      return error();
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (error why = wait_if_non_blocking(static_cast<int>(f), POLLIN))
        return why;
    } else if (errno != EINTR) {
      return last_error();
    }
  }
}

error give_back(file f, std::size_t unread) {
  struct stat info;
  if (unread == 0) return error();
  if (fstat(static_cast<int>(f), &info) != 0) return last_error();
  // Only a regular file can be given back; what a pipe or a terminal has
  // given is gone.
  if (!S_ISREG(info.st_mode)) return error();
  if (lseek(static_cast<int>(f), -static_cast<off_t>(unread), SEEK_CUR) < 0) {
    // A file that cannot be repositioned has nothing to give back, as for
    // bash's read.
    if (errno == ESPIPE || errno == EINVAL) return error();
    return last_error();
  }
  return error();
}

bool is_terminal(file f) {
  return isatty(static_cast<int>(f)) == 1;
}

}  // namespace platform
