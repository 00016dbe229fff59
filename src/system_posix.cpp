// The POSIX system calls on open files, and the wording of what the system
// says when one fails. A call that a signal cuts short (EINTR) is made
// again: the tool catches none, but it may run where one is caught.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

error last_error() {
  return from_errno(errno);
}

bool system_description(const error& why, char* text, std::size_t size) {
  if (why.errno_value == 0 || size == 0) return false;
  // strerror_r comes in two flavours; strerror is safe on one thread.
  const char* description = strerror(why.errno_value);
  std::size_t length = strlen(description);
  if (length >= size) length = size - 1;
  memcpy(text, description, length);
  text[length] = '\0';
  return true;
}

bool has_code_pages() {
  return false;
}

error seek_to_end(file f, std::uint64_t* position) {
  off_t end = lseek(static_cast<int>(f), 0, SEEK_END);
  if (end < 0) return last_error();
  *position = static_cast<std::uint64_t>(end);
  return error();
}

// A stream that a program run before has left in non-blocking mode is
// waited on, not failed: poll() until it is ready for `events`. Only a
// pipe, socket, terminal or other character device can be waited on:
// poll() says at once that a regular file is ready, so EAGAIN from one,
// as a network or FUSE file system may give, is reported as it comes, as
// is EAGAIN from a stream in blocking mode.
error wait_if_non_blocking(int descriptor, short events) {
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
      if (would_block(errno)) {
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
  // Linux: flock(), and POSIX record locks (fcntl, lockf). A record lock
  // held by the open file on the whole file conflicts with the second kind,
  // and is not dropped when the tool closes another descriptor of it.
  struct flock whole_file = {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  while (set_open_file_lock(descriptor, &whole_file) != 0) {
    if (held_by_another(errno)) return found(finding::locked_by_another);
    if (no_locks_here(errno)) break;
    if (errno != EINTR) return last_error();
  }
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // Where flock() is made of record locks (NFS, SMB), the tool's own
      // record lock is in its way, and a flock() alone covers both kinds.
      // Without a record lock, giving it up fails or changes nothing.
      whole_file.l_type = F_UNLCK;
      if (set_open_file_lock(descriptor, &whole_file) != 0 ||
          flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return found(finding::locked_by_another);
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

}  // namespace platform
