// What the Windows files of the platform layer share with each other, and
// nothing else includes: system_win32.cpp, file_names_win32.cpp,
// file_identity_win32.cpp and console_win32.cpp.
#ifndef QUILVEX_PLATFORM_WIN32_H_
#define QUILVEX_PLATFORM_WIN32_H_

#include <windows.h>

#include "platform.h"

namespace platform {

// The calling thread's last system error.
error last_error();

inline HANDLE handle_of(file f) {
  return reinterpret_cast<HANDLE>(f);
}

// Bit 29 marks a code as the application's own, never the system's. The
// tool's own code for a name whose readings in different code pages found
// different things carries what each found, two bits a reading, in the
// order UTF-8, ANSI, OEM.
constexpr unsigned long readings_disagree = 1ul << 29;
enum reading_found { found_nothing, found_a_file, found_a_folder };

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
