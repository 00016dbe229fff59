// Reading QUILVEX_FAULT for the preloaded fault library.
#include "fault_plan.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Calls `each` on every fault asked for, until it gives true.
template <typename Each>
bool any_fault(Each each) {
  const char* faults = getenv("QUILVEX_FAULT");
  if (!faults) return false;
  while (*faults) {
    const char* end = strchr(faults, ',');
    // The last fault has no comma after it, so its length runs to the end of the string: "a,bc"
    // gives lengths 1 and then 2.
    size_t length = end ? static_cast<size_t>(end - faults) : strlen(faults);
    if (each(faults, length)) return true;
    // Steps over the comma too; after the last fault this lands on the terminating NUL and ends
    // the loop.
    faults += length + (end ? 1 : 0);
  }
  return false;
}

const struct {
  const char* name;
  int value;
} errors[] = {
    {"eio", EIO}, {"eperm", EPERM}, {"ebadf", EBADF}, {"enomem", ENOMEM}};

// Whether the call is on the file that `target` names.
bool on_target(const char* target, int descriptor, const char* name) {
  const char* streams[] = {"stdin", "stdout", "stderr"};
  for (int stream = 0; stream < 3; ++stream)
    if (strcmp(target, streams[stream]) == 0) return descriptor == stream;
  // Given a descriptor, the file it is open on decides; only with -1 is `name` compared, by its
  // last path component.
  if (descriptor >= 0) return is_named(descriptor, target);
  const char* last = strrchr(name, '/');
  return strcmp(last ? last + 1 : name, target) == 0;
}

}  // namespace

bool fault_is(const char* name) {
  return any_fault([name](const char* fault, size_t length) {
    return strlen(name) == length && strncmp(fault, name, length) == 0;
  });
}

bool is_named(int descriptor, const char* file_name) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  // A link target with no slash, such as a pipe's, never matches.
  const char* name = strrchr(target, '/');
  return name && strcmp(name + 1, file_name) == 0;
}

int planned_error(const char* call, int descriptor, const char* name,
                  int* calls) {
  int planned = 0;
  bool counted = false;
  any_fault([&](const char* fault, size_t length) {
    char text[128];
    // A fault of 128 bytes or more is skipped.
    if (length >= sizeof text) return false;
    memcpy(text, fault, length);
    text[length] = '\0';
    size_t call_length = strlen(call);
    char* at = strchr(text, '@');
    // CALL must be followed by '-', so the call "read" does not match "readlink-eio@x".
    if (!at || strncmp(text, call, call_length) != 0 ||
        text[call_length] != '-')
      return false;
    *at = '\0';
    char* nth = strchr(at + 1, '#');
    if (nth) *nth++ = '\0';
    if (!on_target(at + 1, descriptor, name)) return false;
    // Counted once for each call, however many faults name this file, so #N counts calls rather
    // than matches.
    if (!counted) ++*calls;
    counted = true;
    if (*calls != (nth ? atoi(nth) : 1)) return false;
    for (const auto& error : errors)
      if (strcmp(text + call_length + 1, error.name) == 0)
        planned = error.value;
    return planned != 0;
  });
  return planned;
}

bool interrupted(int* calls) {
  // The counter moves only under this fault, so counts 0, 2, 4 are interrupted.
  return fault_is("interrupted") && (*calls)++ % 2 == 0;
}
