// Memory that runs out at one chosen buffer, for the tool's end-to-end
// tests: loaded with LD_PRELOAD, it makes the Nth allocation of 16 KiB or
// more fail with ENOMEM, N as QUILVEX_FAULT=no-memory-N says. Every other
// allocation is glibc's own, which AddressSanitizer's allocator would not
// know: this library is not for the sanitized build.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" void* __libc_calloc(size_t count, size_t size);

extern "C" void* calloc(size_t count, size_t size) {
  static int buffers = 0;
  if (size != 0 && count >= 16384 / size) {
    char fault[32];
    snprintf(fault, sizeof fault, "no-memory-%d", ++buffers);
    const char* chosen = getenv("QUILVEX_FAULT");
    if (chosen && strcmp(chosen, fault) == 0) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __libc_calloc(count, size);
}
