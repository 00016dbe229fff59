// What the Windows files of the platform layer share with each other, and
// nothing else includes: system_win32.cpp, file_names_win32.cpp,
// file_identity_win32.cpp and console_win32.cpp.
#ifndef QUILVEX_PLATFORM_WIN32_H_
#define QUILVEX_PLATFORM_WIN32_H_

#include <windows.h>

#include "platform.h"

namespace platform {

// The error of a call that failed with system error `code`, with what the
// tool makes of the codes it words itself: a file in use elsewhere, a name
// Windows forbids.
error from_system_code(unsigned long code);

// The calling thread's last system error, as from_system_code() gives it.
error last_error();

inline HANDLE handle_of(file f) {
  return reinterpret_cast<HANDLE>(f);
}

// Whether `f` is a file on disk, the only kind that has a size: not a
// console, a pipe or NUL. Nothing more is asked.
error describe_kind(file f, file_status* status);

// Adds the 64-bit index by which NTFS and ReFS know a file to `status`,
// where the system gives it: enough to tell an input file from out.xnq.
void index_file(HANDLE handle, file_status* status);

// Sleeps a while, longer each time, if `pipe` is in non-blocking mode
// (PIPE_NOWAIT), so that the caller may try again; false otherwise.
bool waited_for_pipe(HANDLE pipe, DWORD* sleep_ms);

}  // namespace platform

#endif  // QUILVEX_PLATFORM_WIN32_H_
