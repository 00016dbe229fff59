// The POSIX console and the standard streams: which descriptors they are,
// the console's encoding, and reading answers from a terminal, a pipe or a
// file.
#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace platform {

file standard_stream(int number) {
  return number;
}

const char console_line_ending[] = "\n";

unsigned console_code_page() {
  // The character set of the locale that the environment names. The C and
  // POSIX locales name ASCII, yet the terminals that run them today are
  // UTF-8; a locale that is not installed leaves the C locale.
  if (!setlocale(LC_CTYPE, "")) return utf8_code_page;
  const char* set = nl_langinfo(CODESET);
  if (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "ANSI_X3.4-1968") == 0)
    return utf8_code_page;
  return locale_code_page;
}

// A terminal is read as any stream is: its line discipline does the rest.
error read(file f, bool, char* buffer, std::size_t size, read_result* result) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(f), buffer, size);
    if (got >= 0) {
      result->count = static_cast<std::size_t>(got);
      result->ends_input = got == 0;
      result->lossy = false;
      return error();
    }
    if (would_block(errno)) {
      if (error why = wait_if_non_blocking(static_cast<int>(f), POLLIN))
        return why;
      // A read cut short by a signal is made again.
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

bool echoes_input(file f) {
  struct termios settings;
  return tcgetattr(static_cast<int>(f), &settings) == 0 &&
         (settings.c_lflag & ECHO) != 0;
}

const char null_device[] = "/dev/null";

error reserve_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // Only EBADF says that the descriptor is closed.
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as those below it are open.
    int wrong_way = descriptor == standard_input ? O_WRONLY : O_RDONLY;
    int filler = ::open(null_device, wrong_way | O_NOCTTY);
    if (filler < 0) return last_error();
    // The lowest free descriptor, unless a library the tool is run with
    // opens its own files in between.
    if (filler != descriptor) {
      ::close(filler);
      return from_errno(EBADF);
    }
  }
  return error();
}

}  // namespace platform
